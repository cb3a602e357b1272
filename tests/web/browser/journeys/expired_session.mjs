// A page left open until its session ended: the sign-in page's Login brings the sign-in
// page back with a fresh token (no "Login failed" entry), and the second try signs in; the
// password page's Save then shows the no-right block with its way to sign in, changing
// nothing. The host's clock is moved on past the session time instead of waiting.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { assert, bodyText, sql } from '../site.mjs';

export const fixtureArgs = ['--clock'];

const kSessionSeconds = 20 * 60;  // WebSessionMinutes as installed

export default async ({ page, base, folder, shot }) => {
  let ahead = 0;
  const outliveTheSession = () => {
    ahead += kSessionSeconds + 60;
    writeFileSync(path.join(folder, 'clock'), String(ahead));
  };
  const token = () => page.inputValue('input[name="_csrf"]');
  const logins = (event) => sql(folder, `select count(*) from SYSLOG where SLEVENT='${event}'`);

  await page.goto(`${base}/default.asp`);
  const first = await token();
  await shot('sign-in-page');
  outliveTheSession();
  await page.fill('input[name="Passwd"]', 'admin');
  await Promise.all([page.waitForURL(/\/default\.asp$/), page.click('input[name="B3"]')]);
  assert.equal(await page.locator('input[name="Passwd"]').count(), 1);
  assert.notEqual(await token(), first);
  assert.equal(logins('Login failed'), '0');
  assert.equal(logins('Login successfully'), '0');
  await shot('sign-in-page-again');

  await page.fill('input[name="Passwd"]', 'admin');
  await Promise.all([page.waitForURL(/\/Profile\/profiles\.asp/), page.click('input[name="B3"]')]);
  assert.equal(logins('Login successfully'), '1');
  await shot('signed-in-at-the-second-try');

  await page.goto(`${base}/Options/password.asp?TOP5=YES`);
  outliveTheSession();
  await page.fill('input[name="oldpassword"]', 'admin');
  await page.fill('input[name="newpassword"]', 'n3w-secret');
  await page.fill('input[name="confirmpassword"]', 'n3w-secret');
  await Promise.all([page.waitForURL(/save=yes/), page.click('input[type="submit"][value="Save"]')]);
  assert.match(await bodyText(page), /You have no right\.Please login again!/);
  assert.equal(await page.locator('form[name="changepassword"]').count(), 0);
  assert.equal(sql(folder, "select count(*) from SYSLOG where SLEVENT like 'Change Password%'"),
               '0');
  await shot('password-save-after-the-session-ended');
  await Promise.all([page.waitForURL(/\/default\.asp$/),
                     page.click('a[href="../default.asp"]')]);
  await page.fill('input[name="Passwd"]', 'admin');
  await Promise.all([page.waitForURL(/\/Profile\/profiles\.asp/), page.click('input[name="B3"]')]);
  await shot('the-old-password-still-signs-in');
};
