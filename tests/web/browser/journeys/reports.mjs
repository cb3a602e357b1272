// The Report section's listing and summary forms over a poll log written into the
// install's database: the summary form asks for a listing and a daily summary as CSV,
// each comes back to the form with the file, which downloads; the HTML report is asked
// for through the same form; the listing form exports its range and purges it.
import { readFile } from 'node:fs/promises';
import { assert, signIn, sql } from '../site.mjs';

const kShop = 'Shop & Co <Web>';
const kOther = 'Orders';

// Two profiles; the shop polled at 10:00 and 14:00 of 1 to 3 November 2002 (response,
// completion time and throughput), the other once on 2 November.
function writePollLog(folder) {
  const statements = [
    `insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values
       (501,65537,'${kShop.replace(/'/g, "''")}',60000,1,1), (502,65537,'${kOther}',60000,1,1)`,
  ];
  for (const day of ['01', '02', '03']) {
    for (const [hour, response, completion, throughput] of [['10', 100, 300, 2000],
                                                            ['14', 140, 500, 1000]]) {
      const time = `2002-11-${day} ${hour}:00:00`;
      statements.push(`insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values
        (501,'${time}',1,6,${response}), (501,'${time}',2,6,${completion}),
        (501,'${time}',4,6,${throughput})`);
    }
  }
  statements.push(`insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values
    (502,'2002-11-02 12:00:00',1,6,30)`);
  sql(folder, statements.join(';'));
}

// Clicks a button that answers with a browser dialog and a new page; resolves to the
// dialog's message.
async function clickThroughDialog(page, selector) {
  const dialog = new Promise((resolve) => page.once('dialog', async (d) => {
    const message = d.message();
    await d.accept();
    resolve(message);
  }));
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return dialog;
}

// The export's notice names the file, whose link downloads it.
async function download(page, message) {
  const match = message.match(/^Your file was exported to Reports\/(.+\.csv)$/);
  assert.ok(match, message);
  const link = page.locator('a[href^="../Reports/"]');
  assert.equal(await link.innerText(), `Reports/${match[1]}`);
  const [file] = await Promise.all([page.waitForEvent('download'), link.click()]);
  // (Chromium saves "<" and ">" of a file name as "_".)
  assert.equal(file.suggestedFilename(), match[1].replace(/[<>]/g, '_'));
  return { name: match[1], lines: (await readFile(await file.path(), 'utf8')).split('\r\n') };
}

async function chooseRange(page, start, end) {
  for (const [prefix, day] of [['Start', start], ['End', end]]) {
    await page.selectOption(`select[name="${prefix}Year"]`, '2002');
    await page.selectOption(`select[name="${prefix}Month"]`, '11');
    await page.selectOption(`select[name="${prefix}Day"]`, day);
  }
}

export default async ({ page, base, folder, shot }) => {
  writePollLog(folder);
  await signIn(page, base, 'admin');

  // The Report menu opens the summary form: response time, per sample, HTML.
  await page.click('a[href="../Monitor/EditSummary.asp?TOP3=YES"]');
  await page.waitForLoadState('load');
  assert.ok(await page.isChecked('#ResponseTime'));
  assert.ok(await page.isChecked('#DDate_LIST'));
  assert.ok(await page.isChecked('#ExportFormat_HTML'));
  assert.ok(await page.isDisabled('#Min'), 'Min is offered for a listing');
  await shot('summary-form');

  // A listing of throughput as CSV comes back to the summary form with its file.
  await page.selectOption('select[name="ServiceName"]', kShop);
  await chooseRange(page, '01', '02');
  await page.uncheck('#ResponseTime');
  await page.check('#Throughput');
  await page.check('#ExportFormat_TEXT');
  let listing = await download(page, await clickThroughDialog(page, 'input[name="B1"]'));
  assert.equal(listing.name, 'PL20021101-20021102_Shop & Co <Web>.csv');
  assert.deepEqual(listing.lines, ['Log Date & Time,Throughput', '2002/11/01 10:00:00,2000',
                                   '2002/11/01 14:00:00,1000', '2002/11/02 10:00:00,2000',
                                   '2002/11/02 14:00:00,1000', '']);
  assert.equal(await page.inputValue('select[name="ServiceName"]'), kShop);
  assert.equal(await page.inputValue('select[name="EndDay"]'), '02');
  await shot('summary-listing-exported');

  // A daily summary of response time with minimum, average and maximum.
  await page.check('#ResponseTime');
  await page.uncheck('#Throughput');
  await page.check('#DDate_1');
  assert.ok(!(await page.isDisabled('#Min')));
  for (const box of ['#Min', '#Average', '#Max']) await page.check(box);
  await chooseRange(page, '01', '03');
  await page.check('#ExportFormat_TEXT');
  const summary = await download(page, await clickThroughDialog(page, 'input[name="B1"]'));
  assert.equal(summary.name, 'TA20021101-20021103_Shop & Co <Web>.csv');
  assert.equal(summary.lines.length, 5);
  assert.match(summary.lines[0], /^Date & Time,Min\. Response Time,/);
  assert.equal(summary.lines[1], '2002/11/01,100,120,140');
  // Back with the choices it was asked with.
  assert.ok(await page.isChecked('#DDate_1'));
  assert.ok(await page.isChecked('#Average'));
  await shot('summary-exported');

  // The HTML report of the same request goes to its page.
  await Promise.all([page.waitForNavigation(), page.click('input[name="B1"]')]);
  const report = new URL(page.url());
  assert.equal(report.pathname, '/Monitor/SaveSummaryList.asp');
  assert.equal(report.searchParams.get('ServiceName'), kShop);
  assert.equal(report.searchParams.get('DDate'), '1');
  assert.equal(report.searchParams.get('Max'), 'TRUE');
  await shot('summary-report');

  // The listing form exports every measure of its range, then purges it.
  await page.goto(`${base}/Monitor/EditList.asp?TOP3=YES`);
  await page.selectOption('select[name="ServiceName"]', kShop);
  await chooseRange(page, '02', '03');
  await shot('listing-form');
  listing = await download(page, await clickThroughDialog(page, 'input[name="B3"]'));
  assert.equal(listing.name, 'PL20021102-20021103_Shop & Co <Web>.csv');
  assert.equal(listing.lines[0], 'Log Date & Time,Response Time,Completion Time,Throughput');
  assert.equal(listing.lines[1], '2002/11/02 10:00:00,100,300,2000');
  assert.equal(listing.lines.length, 6);
  await shot('listing-exported');

  const question = await clickThroughDialog(page, 'input[name="B2"]');
  assert.match(question, /delete the poll log/);
  assert.equal(sql(folder, 'select count(*) from POLLLOG where SVRFNBR=501'), '6');
  assert.equal(sql(folder, "select count(*) from POLLLOG where PLTIME like '2002-11-01%'"), '6');
  assert.equal(sql(folder, 'select count(*) from POLLLOG where SVRFNBR=502'), '1');
  assert.equal(await page.inputValue('select[name="ServiceName"]'), kShop);
  await shot('listing-purged');

  // A purge writes nothing to the system log.
  assert.equal(sql(folder, "select count(*) from SYSLOG where SLEVENT like 'Purge%'"), '0');
};
