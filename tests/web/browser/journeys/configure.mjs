// The Configure section: the service-type table, the user-defined types (add, change,
// delete refused while a profile uses one, delete), a well-known type switched off in
// its popup, the monitor sort order, the SMTP server and the setup file.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { assert, bodyText, clickClosing, signIn, sql } from '../site.mjs';

// Runs one statement on the scratch install's database.
async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');

  // The table: switch http off.
  await page.goto(`${base}/Options/port.asp?TOP5=YES`);
  assert.ok(await page.isChecked('input[name="65537"]'));
  await shot('port-table');
  await page.uncheck('input[name="65537"]');
  await submit(page, 'input[name="add3"]');
  assert.match(new URL(page.url()).pathname, /^\/Options\/Port\.asp$/);
  assert.equal(await page.isChecked('input[name="65537"]'), false);
  assert.equal(sql(folder, 'select STENABLE from SERVTYPE where STRFNBR=65542'), '1');
  await shot('port-table-saved');

  // A user-defined type: add, change.
  await submit(page, 'input[name="add1"]');
  await shot('user-types-empty');
  await submit(page, 'input[name="add1"]');
  await page.fill('input[name="Number"]', '8080');
  await page.fill('input[name="Service"]', 'Shop "front"');
  await shot('user-type-new');
  await submit(page, 'input[type="submit"]');
  assert.match(await bodyText(page), /Shop "front"\s+8080\s+TRUE/);
  await submit(page, 'a[href^="editport.asp"]');
  assert.equal(await page.inputValue('input[name="Service"]'), 'Shop "front"');
  await page.fill('input[name="Number"]', '8081');
  await page.uncheck('input[name="Enabled"]');
  await shot('user-type-edit');
  await submit(page, 'input[type="submit"]');
  assert.match(await bodyText(page), /Shop "front"\s+8081\s+FALSE/);
  await shot('user-types');

  // A profile uses it: the delete is refused with the notice.
  const number = sql(folder, "select STRFNBR from SERVTYPE where STCLASS='U'");
  sql(folder, `insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (${number},'Shop front',60000,1,1)`);
  page.once('dialog', (dialog) => dialog.accept());
  await submit(page, 'a[href^="delport.asp"]');
  assert.match(await bodyText(page), /The Port is being used,Please delete the profiles first/);
  await shot('user-type-in-use');
  sql(folder, 'delete from SERVICE');
  page.once('dialog', (dialog) => dialog.accept());
  await submit(page, 'a[href^="delport.asp"]');
  assert.doesNotMatch(await bodyText(page), /Shop|being used/);
  assert.equal(sql(folder, "select count(*) from SERVTYPE where STCLASS='U'"), '0');
  await shot('user-type-deleted');

  // The well-known popup: switch ftp off; the window closes after the save.
  await page.goto(`${base}/Options/port.asp?TOP5=YES`);
  const [popup] = await Promise.all([page.waitForEvent('popup'),
                                     page.click('a[href="wellknownport.asp"]')]);
  await popup.waitForLoadState('load');
  assert.ok(await popup.isChecked('input[name="21"]'));
  await popup.uncheck('input[name="21"]');
  await shot('well-known-popup', popup);
  await clickClosing(popup, 'input[type="submit"]');
  assert.equal(sql(folder, 'select STENABLE from SERVTYPE where STRFNBR=21'), '0');
  await page.reload();
  assert.equal(await page.isChecked('input[name="21"]'), false);
  await shot('port-table-after-popup');

  // The built-in popup shows its types.
  const [builtIn] = await Promise.all([page.waitForEvent('popup'),
                                       page.click('a[href="builtinport.asp"]')]);
  await builtIn.waitForLoadState('load');
  assert.match(await builtIn.locator('body').innerText(), /SQL Query\s+NULL/);
  await shot('built-in-popup', builtIn);
  await builtIn.close();

  // The sort order.
  await submit(page, 'a[href="monitor.asp?TOP5=YES"]');
  assert.equal(await page.inputValue('select[name="USSORTORD"]'), 'Name');
  await page.selectOption('select[name="USSORTORD"]', 'URL');
  await submit(page, 'input[type="submit"]');
  assert.equal(await page.inputValue('select[name="USSORTORD"]'), 'URL');
  assert.equal(sql(folder, "select USSORTORD from QXUSER where URLOGIN='Administrator'"), 'URL');
  await shot('sort-order');

  // The SMTP server.
  await page.goto(`${base}/Options/editemailserversetup.asp?TOP5=YES`);
  await page.fill('input[name="ESORIGIN"]', 'monitor@example.org');
  await page.fill('input[name="ESSEADD"]', 'mail.example.org');
  await submit(page, 'input[type="submit"]');
  assert.equal(await page.inputValue('input[name="ESSEADD"]'), 'mail.example.org');
  assert.equal(sql(folder, "select ESORIGIN||' '||ESSEADD from EMAILSERVER where ESNAME='Default'"),
               'monitor@example.org mail.example.org');
  await shot('smtp-server');

  // The setup file: none yet, so the page shows the console's defaults (the tray icon
  // on); "Start Monitoring" ticked, seven lines written, the defaults kept.
  await page.goto(`${base}/Options/QuolvanixSetup.asp?TOP5=YES`);
  await shot('setup-file-none');
  assert.ok(await page.isChecked('input[name="ShowTrayIcon"]'));
  assert.ok(!(await page.isChecked('input[name="AutoMonitor"]')));
  await page.check('input[name="AutoMonitor"]');
  await submit(page, 'input[type="submit"]');
  assert.ok(await page.isChecked('input[name="ShowTrayIcon"]'));
  assert.ok(await page.isChecked('input[name="AutoMonitor"]'));
  assert.equal(readFileSync(path.join(folder, 'System', 'QuolvanixSetup'), 'utf8'),
               `AlarmLog=FALSE\r\nAlarmLogPath=${folder}Log\r\nAlertBySound=TRUE\r\n` +
               `AutoMonitor=TRUE\r\nAutoRun=FALSE\r\nDataFilePath=${folder}Data\r\n` +
               'ShowTrayIcon=TRUE\r\n');
  await shot('setup-file-saved');
};
