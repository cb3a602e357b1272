// The Alert section: the policy matrix of two profiles, chosen in its select, before and
// after alert entries are set, with the cell links and the "ALL" buttons of the chosen
// profile; the recipients added, changed and deleted (with their assignments); a
// recipient assigned on the e-mail page of one cell, and one for ICQ under "ALL"; a
// program target added for "ALL" through its form and one target deleted after the
// dialog; the new HTTP target's form. The TCP-port profile is made through the Profile pages.
import { assert, bodyText, signIn, sql } from '../site.mjs';

// Runs one statement on the scratch install's database.
export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await Promise.all([page.waitForNavigation(), page.click('input[name="addTrue"]')]);
  await page.fill('input[name="ServiceName"]', 'Mail & files');
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[name="AppType"]', 'NET')]);
  await Promise.all([page.waitForNavigation(), page.selectOption('select[name="Type"]', '21')]);
  await page.fill('input[name="URL"]', 'files.example');
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
  assert.equal(sql(folder, "select SVRFNBR||STRFNBR from SERVICE where SVNAME='Mail & files'"),
               '121');
  // The Profile pages make no processor profiles yet.
  sql(folder, "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values " +
              "(2,65540,'Build box',60000,1,1)");

  // The first profile by name is shown: the CPU profile, nothing set yet.
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES`);
  assert.equal(await page.inputValue('select[name="SVRFNBR"]'), '2');
  assert.equal(await page.locator('img[src="../images/dot.gif"]').count(), 12);
  assert.equal(await page.locator('input[value="  ALL  "]').count(), 6);
  await shot('matrix-empty');

  // Entries for the other profile light its cells once it is chosen.
  sql(folder, "insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values " +
              "(1,3,'CC','Ann'), (1,1,'PROGRAM','/bin/true'), (1,3,'PROGRAM','/bin/true')");
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[name="SVRFNBR"]', '1')]);
  assert.match(page.url(), /alertConfig\.asp\?TOP4=YES&SVRFNBR=1$/);
  assert.equal(await page.locator('img[src="../images/hook.gif"]').count(), 3);
  const email = page.locator('td.Alerttablecolorcontent a').first();
  assert.equal(await email.getAttribute('href'),
               'alert.asp?TOP4=YES&SVREFNBR=1&radionname=NO+RESPONSE&name=Mail+%26+files' +
               '&UrlType=ftp&page=email');
  await shot('matrix-set');

  // Recipients: two added through the form, one changed, one deleted after the dialog.
  const addRecipient = async (name, email) => {
    await page.goto(`${base}/Alerts/emailUser.asp?TOP4=YES`);
    await Promise.all([page.waitForNavigation(), page.click('input[name="addemail"]')]);
    await page.fill('input[name="ARNAME"]', name);
    await page.fill('input[name="AREMAIL"]', email);
    await page.fill('input[name="ARICQ"]', '');
    if (name == 'Ann') await shot('recipient-new');
    await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  };
  await addRecipient('Ann', 'ann@example.test');
  await addRecipient('Bo & Co', 'bo@example.test');
  assert.match(await bodyText(page), /Ann\s+ann@example\.test\s+NULL\s+NULL\s+TRUE/);
  await Promise.all([page.waitForNavigation(),
                     page.locator('a[href^="editEmailUsr.asp"]').nth(1).click()]);
  await page.selectOption('select[name="ARENBALE"]', '0');
  await shot('recipient-edit');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  assert.match(await bodyText(page), /Bo & Co\s+bo@example\.test\s+NULL\s+NULL\s+FALSE/);
  await shot('recipients');
  page.once('dialog', (dialog) => dialog.accept());
  await Promise.all([page.waitForNavigation(),
                     page.click('a[href*="Name=Ann&"]')]);
  assert.doesNotMatch(await bodyText(page), /ann@example/);
  assert.equal(sql(folder, "select count(*) from ALERTS where ALPARA='Ann'"), '0');
  await shot('recipient-deleted');

  // The e-mail page of one cell: Bo & Co moved to TO and saved.
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=1`);
  await Promise.all([page.waitForNavigation(),
                     page.click('a[href*="radionname=NO+RESPONSE"][href$="page=email"]')]);
  await page.selectOption('select[name="EmailList"]', 'Bo & Co');
  await page.click('input[value="  TO>>  "]');
  await shot('email-page');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  assert.equal(sql(folder, "select count(*) from ALERTS where SVRFNBR=1 and SSRFNBR=3 and " +
                           "ALMETHOD='TO' and ALPARA='Bo & Co'"), '1');
  assert.match(await page.locator('select[name="TOList"]').innerText(), /Bo & Co/);
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=1`);
  await shot('matrix-after');

  // ICQ for every status: a recipient with a number, assigned through the "ALL" button.
  await page.goto(`${base}/Alerts/editEmailUsr.asp?TOP4=YES&REFNBR=`);
  await page.fill('input[name="ARNAME"]', 'Pager');
  await page.fill('input[name="ARICQ"]', '12345');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=1`);
  await Promise.all([page.waitForNavigation(), page.locator('input[value="  ALL  "]').nth(1).click()]);
  assert.match(page.url(), /radionname=ALL&.*page=ICQ$/);
  await page.selectOption('select[name="EmailList"]', 'Pager');
  await page.click('input[value="  ICQ>> "]');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  assert.equal(sql(folder, "select count(*) from ALERTS where SVRFNBR=1 and ALMETHOD='ICQ' " +
                           "and ALPARA='Pager' and SSRFNBR in (1,3)"), '2');
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=1`);
  assert.equal(await page.locator('img[src="../images/hook.gif"]').count(), 5);
  await shot('matrix-icq-all');

  // A program for every status: the "ALL" button of the Command-line column, the list
  // (the entry set before is under both statuses), the form, and the list again.
  await Promise.all([page.waitForNavigation(), page.locator('input[value="  ALL  "]').nth(5).click()]);
  assert.match(page.url(), /radionname=ALL&.*page=program$/);
  assert.equal(await page.locator('a[href^="delprogramalert.asp"]').count(), 1);
  await Promise.all([page.waitForNavigation(), page.click('input[name="addp"]')]);
  assert.equal(await page.inputValue('input[name="Formfileloation"]'), '');
  let alerted = '';
  page.once('dialog', (dialog) => { alerted = dialog.message(); dialog.accept(); });
  await page.click('input[value="Save"]');
  assert.equal(alerted, 'Please enter the Program Location.');
  await page.fill('input[name="Formfileloation"]', '/usr/local/bin/page-oncall');
  await page.fill('input[name="Formparam"]', '--team ops');
  await shot('program-form');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Save"]')]);
  assert.match(page.url(), /alert\.asp\?TOP4=YES&SVREFNBR=1&name=Mail\+%26\+files&page=program&radionname=ALL/);
  assert.equal(sql(folder, "select group_concat(SSRFNBR) from (select SSRFNBR from ALERTS " +
                           "where SVRFNBR=1 and ALMETHOD='PROGRAM' and " +
                           "ALPARA='/usr/local/bin/page-oncall+--team ops' order by SSRFNBR)"),
               '1,3');
  assert.match(await bodyText(page), /\/usr\/local\/bin\/page-oncall\s+--team ops/);
  await shot('program-list');

  // Its form's Cancel returns to the list; the older target is deleted after the dialog.
  await Promise.all([page.waitForNavigation(),
                     page.locator('a[href^="editprogramalert.asp"]').nth(1).click()]);
  assert.equal(await page.inputValue('input[name="Formparam"]'), '--team ops');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Cancel"]')]);
  assert.match(page.url(), /page=program&radionname=ALL&UrlType=ftp$/);
  let asked = '';
  page.once('dialog', (dialog) => { asked = dialog.message(); dialog.accept(); });
  await Promise.all([page.waitForNavigation(),
                     page.click('a[href*="Name=%2Fbin%2Ftrue"]')]);
  assert.equal(asked, 'Do you really want to delete this Alert?');
  assert.equal(sql(folder, "select count(*) from ALERTS where ALPARA='/bin/true'"), '0');
  assert.equal(await page.locator('a[href^="delprogramalert.asp"]').count(), 1);
  await page.goto(`${base}/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=1`);
  assert.equal(await page.locator('img[src="../images/hook.gif"]').count(), 5);
  await shot('matrix-program-all');

  // A new HTTP target opens with "http://"; the form's Cancel returns to its list.
  await Promise.all([page.waitForNavigation(),
                     page.locator('input[value="  ALL  "]').nth(4).click()]);
  assert.match(page.url(), /page=HTTP$/);
  await Promise.all([page.waitForNavigation(), page.click('input[name="addp"]')]);
  assert.equal(await page.inputValue('input[name="Formfileloation"]'), 'http://');
  assert.equal(await page.locator('input[name="Formparam"]').count(), 1);
  await shot('http-form');
  await Promise.all([page.waitForNavigation(), page.click('input[value="Cancel"]')]);
  assert.match(page.url(), /page=HTTP&radionname=ALL&UrlType=ftp$/);
  await shot('http-list-empty');
};
