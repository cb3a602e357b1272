// A wrong password ends on the error page, signed out.
import { assert, bodyText, signIn } from '../site.mjs';

export default async ({ page, base, shot }) => {
  await page.goto(`${base}/default.asp`);
  assert.match(await bodyText(page), /still in use/);
  await shot('sign-in');
  await signIn(page, base, 'not the password');
  assert.match(new URL(page.url()).pathname, /^\/errorpage\.asp$/);
  assert.match(await bodyText(page), /password was not accepted/);
  await shot('error-page');
  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  assert.match(await bodyText(page), /You have no right\.Please login again!/);
  await shot('no-right');
};
