// The password page: the site's check of the repetition, a wrong old password, then a
// change; the sign-in hint goes; signing out and in again with the new password.
import { assert, bodyText, signIn } from '../site.mjs';

async function submitPasswords(page, oldPassword, newPassword, confirm) {
  await page.fill('input[name="oldpassword"]', oldPassword);
  await page.fill('input[name="newpassword"]', newPassword);
  await page.fill('input[name="confirmpassword"]', confirm);
  await page.click('input[type="submit"][value="Save"]');
}

export default async ({ page, base, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  assert.equal(await page.locator('a.SelMenuLink').innerText(), 'Configure');
  await shot('form');

  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    dialog.accept();
  });
  await submitPasswords(page, 'admin', 'n3w-secret', 'different');
  assert.deepEqual(alerts, ['The new password and its repetition differ.']);
  assert.doesNotMatch(page.url(), /save=yes/);

  await Promise.all([page.waitForURL(/save=yes/), submitPasswords(page, 'wrong', 'n3w-secret', 'n3w-secret')]);
  assert.match(await bodyText(page), /Old password does not match\./);
  await shot('wrong-old-password');

  await submitPasswords(page, 'admin', 'n3w-secret', 'n3w-secret');
  await page.waitForLoadState('load');
  assert.match(await bodyText(page), /Password has been changed/);
  assert.doesNotMatch(await page.content(), /n3w-secret/);
  await shot('changed');

  await page.goto(`${base}/default.asp`);
  assert.doesNotMatch(await bodyText(page), /Default Password/);
  await shot('sign-in-without-hint');

  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  await Promise.all([page.waitForURL(/default\.asp$/), page.click('text=Log Out')]);
  await signIn(page, base, 'admin');
  assert.equal(new URL(page.url()).pathname, '/errorpage.asp');
  await signIn(page, base, 'n3w-secret');
  assert.equal(new URL(page.url()).pathname, '/Profile/profiles.asp');
  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  assert.equal(await page.locator('form[name="changepassword"]').count(), 1);
  await shot('signed-in-with-new-password');
};
