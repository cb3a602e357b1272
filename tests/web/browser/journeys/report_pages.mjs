// The Report section's HTML report pages and chart pages, reached through the summary
// form: a profile's poll log of 30 April and 1 May 2002 in the install's database, a
// daily summary and a listing shown as HTML with the report generator's figures and no
// working file left behind, then the chart pages of both. The chart pictures are JPEG
// files this journey writes into Reports/ under the names the desktop console's chart
// window gives them (that window is a desktop program); a measure without a picture
// shows as a broken image.
import { readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { assert, signIn, sql } from '../site.mjs';

const kProfile = 'Shop & <Web>';

// The profile and three polls (response, completion time, throughput; status OK).
function addPollLog(folder) {
  sql(folder, "insert into SERVICE (SVRFNBR, STRFNBR, SVNAME, SVPOLL, SVDATA, SVENABLE) " +
              "values (41, 65537, 'Shop & <Web>', 60000, 1, 1)");
  const polls = [['2002-04-30 10:00:00', 120, 300, 40], ['2002-04-30 10:30:00', 80, 200, 60],
                 ['2002-05-01 09:15:00', 100, 250, 50]];
  for (const [time, ...values] of polls) {
    [1, 2, 4].forEach((metric, i) => sql(folder,
      'insert into POLLLOG (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL) ' +
      `values (41, '${time}', ${metric}, 6, ${values[i]})`));
  }
}

// The summary form with the profile and range chosen, the measures of `measures`
// checked and the others not, then `grouping` and `output`; Report sends it on.
async function runReport(page, base, { measures, stats = [], grouping, output }) {
  await page.goto(`${base}/Monitor/EditSummary.asp?TOP3=YES`);
  await page.selectOption('select[name="ServiceName"]', kProfile);
  const dates = { StartYear: '2002', StartMonth: '04', StartDay: '30',
                  EndYear: '2002', EndMonth: '05', EndDay: '01' };
  for (const [name, value] of Object.entries(dates)) {
    await page.selectOption(`select[name="${name}"]`, value);
  }
  await page.check(`#DDate_${grouping}`);
  for (const name of ['ResponseTime', 'CompletionTime', 'Throughput']) {
    await page.setChecked(`#${name}`, measures.includes(name));
  }
  for (const name of ['Min', 'Average', 'Max']) {
    if (!(await page.isDisabled(`#${name}`))) await page.setChecked(`#${name}`, stats.includes(name));
  }
  await page.check(`#ExportFormat_${output}`);
  await Promise.all([page.waitForNavigation(), page.click('input[name="B1"]')]);
}

// The cells of the report table's rows (the generator's table inside the content block).
async function reportRows(page) {
  return page.$$eval('#Content table table tr', (rows) => rows.map(
    (row) => [...row.querySelectorAll('td')].map((td) => td.innerText.trim())));
}

async function workingFiles(folder) {
  return (await readdir(path.join(folder, 'Reports'))).filter((name) => name.endsWith('.html'));
}

// The content block's pictures: each address and whether the browser could show it.
async function pictures(page) {
  return page.$$eval('#Content img', (images) => images.map((image) => ({
    src: image.getAttribute('src'), shown: image.complete && image.naturalWidth > 0 })));
}

export default async ({ page, base, folder, shot }) => {
  addPollLog(folder);
  await signIn(page, base, 'admin');

  // A daily summary of response time and throughput, minimum and maximum.
  await runReport(page, base, { measures: ['ResponseTime', 'Throughput'], stats: ['Min', 'Max'],
                                grouping: '1', output: 'HTML' });
  assert.match(page.url(), /\/Monitor\/SaveSummaryList\.asp\?TOP3=YES&ServiceName=Shop\+%26\+%3cWeb%3e&/i);
  assert.match(await page.locator('#Content').innerText(), /Profile:\s+Shop & <Web>/);
  let rows = await reportRows(page);
  const days = rows.filter((cells) => /^2002\/0[45]\/\d\d/.test(cells[0]));
  assert.deepEqual(days.map((cells) => cells.slice(1)),
                   [['80', '40', '120', '60'], ['100', '50', '100', '50']], JSON.stringify(rows));
  assert.deepEqual(await workingFiles(folder), []);
  await shot('summary-report');

  // Cancel goes back to the form.
  await Promise.all([page.waitForNavigation(), page.click('input[name="back"]')]);
  assert.match(page.url(), /\/Monitor\/EditSummary\.asp/);

  // A listing of every sample.
  await runReport(page, base, { measures: ['ResponseTime', 'CompletionTime', 'Throughput'],
                                grouping: 'LIST', output: 'HTML' });
  assert.match(page.url(), /\/Monitor\/SaveListListing\.asp\?/);
  rows = await reportRows(page);
  const samples = rows.filter((cells) => /^2002\//.test(cells[0]));
  assert.deepEqual(samples, [['2002/04/30 10:00:00', '120', '300', '40'],
                             ['2002/04/30 10:30:00', '80', '200', '60'],
                             ['2002/05/01 09:15:00', '100', '250', '50']]);
  assert.deepEqual(await workingFiles(folder), []);
  await shot('listing-report');

  // Chart pictures of the listing and of the summary's response time.
  const picture = await page.screenshot({ type: 'jpeg', clip: { x: 0, y: 0, width: 480, height: 300 } });
  await writeFile(path.join(folder, 'Reports', `${kProfile}_List.jpg`), picture);
  await writeFile(path.join(folder, 'Reports', `RT_${kProfile}_Summary.jpg`), picture);

  await runReport(page, base, { measures: ['ResponseTime', 'CompletionTime'],
                                stats: ['Average'], grouping: '1', output: 'CHART' });
  assert.match(page.url(), /\/Monitor\/SaveSummaryChart\.asp\?/);
  await page.waitForLoadState('load');
  assert.deepEqual(await pictures(page), [
    { src: '../Reports/RT_Shop%20%26%20%3CWeb%3E_Summary.jpg', shown: true },
    { src: '../Reports/CT_Shop%20%26%20%3CWeb%3E_Summary.jpg', shown: false },
  ]);
  await shot('summary-chart');

  await runReport(page, base, { measures: ['ResponseTime'], grouping: 'LIST', output: 'CHART' });
  assert.match(page.url(), /\/Monitor\/SaveListChart\.asp\?/);
  await page.waitForLoadState('load');
  assert.deepEqual(await pictures(page),
                   [{ src: '../Reports/Shop%20%26%20%3CWeb%3E_List.jpg', shown: true }]);
  await shot('listing-chart');
};
