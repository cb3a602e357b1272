// After signing out, the browser's Back button brings no signed-in page back: pages are
// never cached, so it asks again and gets the no-right block.
import { assert, bodyText, signIn } from '../site.mjs';

export default async ({ page, base, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  assert.equal(await page.locator('form[name="changepassword"]').count(), 1);
  await shot('signed-in');
  await Promise.all([page.waitForURL(/default\.asp$/), page.click('text=Log Out')]);
  await shot('signed-out');
  await page.goBack({ waitUntil: 'load' });
  assert.match(new URL(page.url()).pathname, /password\.asp$/i);
  assert.match(await bodyText(page), /You have no right\.Please login again!/);
  assert.equal(await page.locator('form[name="changepassword"]').count(), 0);
  await shot('back-shows-no-right');
};
