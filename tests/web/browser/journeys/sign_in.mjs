// The sign-in page says once that the default password is in force; signing in gives
// the browser a new session cookie, marked HttpOnly and SameSite=Strict.
import { assert, bodyText, sessionCookie, signIn } from '../site.mjs';

export default async ({ page, context, base, shot }) => {
  await page.goto(`${base}/default.asp`);
  await shot('sign-in');
  const hints = (await bodyText(page)).match(/Default Password:/g) ?? [];
  assert.equal(hints.length, 1, 'the default-password hint shows once');
  const before = await sessionCookie(context);
  assert.ok(before, 'the sign-in page gives the cookie that its form token is bound to');
  await signIn(page, base, 'admin');
  assert.equal(new URL(page.url()).pathname, '/Profile/profiles.asp');
  const after = await sessionCookie(context);
  assert.ok(after);
  assert.notEqual(after.value, before.value, 'signing in renews the session id');
  assert.equal(after.httpOnly, true);
  assert.equal(after.sameSite, 'Strict');
  assert.equal(after.secure, false);
  assert.equal(after.path, '/');
  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  assert.equal(await page.locator('form[name="changepassword"]').count(), 1);
  await shot('password-page');
};
