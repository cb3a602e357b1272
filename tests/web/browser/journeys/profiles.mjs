// The Profile section: a web profile and a TCP-port profile added through the editor
// (the type selects reload it), one changed, one deleted after the confirmation, and the
// list sorted three ways.
import { assert, bodyText, navigating, signIn, sql } from '../site.mjs';

// The profile names of the list in the order shown.
async function listedNames(page) {
  return page.$$eval('a[href^="delprofiles.asp"]',
                     (links) => links.map((a) => new URL(a.href).searchParams.get('Name')));
}

export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await shot('profile-list-empty');

  // A web page: the application type and then the service type reload the editor.
  await navigating(page, () => page.click('input[name="addTrue"]'));
  assert.match(new URL(page.url()).pathname, /^\/Profile\/editprofiles\.asp$/);
  await page.fill('input[name="ServiceName"]', 'Shop & "front"');
  await navigating(page, () => page.selectOption('select[name="AppType"]', 'WEB'));
  assert.equal(await page.inputValue('input[name="ServiceName"]'), 'Shop & "front"');
  await navigating(page, () => page.selectOption('select[name="Type"]', '65537'));
  assert.equal(await page.inputValue('input[name="CompletionTime"]'), '20');
  await page.fill('input[name="URL"]', 'shop.example/index.html');
  await page.fill('input[name="POLL"]', '0.5');
  await shot('profile-web-new');
  await navigating(page, () => page.click('input[type="submit"]'));
  assert.match(new URL(page.url()).pathname, /^\/Profile\/profiles\.asp$/);
  assert.equal(sql(folder, "select SVPOLL from SERVICE where SVNAME='Shop & \"front\"'"), '500');

  // A TCP port: the completion and throughput rows are not offered.
  await navigating(page, () => page.click('input[name="addTrue"]'));
  await page.fill('input[name="ServiceName"]', 'Files');
  await navigating(page, () => page.selectOption('select[name="AppType"]', 'NET'));
  await navigating(page, () => page.selectOption('select[name="Type"]', '21'));
  assert.equal(await page.$('input[name="CompletionTime"][type="text"]'), null);
  await page.fill('input[name="URL"]', 'files.example');
  await shot('profile-tcp-new');
  await navigating(page, () => page.click('input[type="submit"]'));

  // A check of the form before it is posted: a threshold that is no number.
  await navigating(page, () => page.click('input[name="addTrue"]'));
  await page.fill('input[name="ServiceName"]', 'Broken');
  await navigating(page, () => page.selectOption('select[name="AppType"]', 'NET'));
  await navigating(page, () => page.selectOption('select[name="Type"]', '21'));
  await page.fill('input[name="ResponseTime"]', 'soon');
  let alerted = '';
  page.once('dialog', (dialog) => { alerted = dialog.message(); dialog.accept(); });
  await page.click('input[type="submit"]');
  assert.match(alerted, /number/);
  assert.equal(sql(folder, "select count(*) from SERVICE where SVNAME='Broken'"), '0');

  // Change the web profile: its editor comes through MainEdit.asp.
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await shot('profile-list');
  await navigating(page, () => page.click('a[href*="TYPE=HTTP"]'));
  assert.match(new URL(page.url()).pathname, /^\/Profile\/editprofiles\.asp$/);
  assert.equal(await page.inputValue('input[name="POLL"]'), '0.5');
  await page.fill('input[name="POLL"]', '45');
  await page.fill('input[name="Throughput"]', 'NULL');
  await shot('profile-web-edit');
  await navigating(page, () => page.click('input[type="submit"]'));
  assert.equal(sql(folder, "select SVPOLL from SERVICE where SVNAME='Shop & \"front\"'"), '45000');

  // Sorted by name, application type and service type.
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES&SortName=1`);
  assert.deepEqual(await listedNames(page), ['Files', 'Shop & "front"']);
  await navigating(page, () => page.click('a[href$="SortName=2"]'));
  assert.deepEqual(await listedNames(page), ['Files', 'Shop & "front"']);  // NET, WEB
  await navigating(page, () => page.click('a[href$="SortName=3"]'));
  assert.deepEqual(await listedNames(page), ['Files', 'Shop & "front"']);  // ftp, http
  await shot('profile-list-sorted');

  // Delete the TCP-port profile after the confirmation; a dismissed one keeps it.
  page.once('dialog', (dialog) => dialog.dismiss());
  await page.click('a[href*="Name=Files"]');
  assert.equal(sql(folder, "select count(*) from SERVICE where SVNAME='Files'"), '1');
  page.once('dialog', (dialog) => dialog.accept());
  await navigating(page, () => page.click('a[href*="Name=Files"]'));
  assert.equal(sql(folder, "select count(*) from SERVICE where SVNAME='Files'"), '0');
  assert.doesNotMatch(await bodyText(page), /files\.example/);
  await shot('profile-list-after-delete');
};
