// The web console's side of the product journey (tests/journey), run step by step by the
// journey program, which drives the desktop console and the peers between the steps.
//
//   node steps.mjs <base> <screenshot folder>
//
// Reads one step a line from standard input, "<name> <JSON arguments>", runs it in one
// Chromium page that lives for the whole run, and answers one line: "DONE <name> <JSON
// result>" or "FAILED <name> <what differed>". The end of standard input closes the
// browser; "BYE" is the last line. Each step saves a screenshot of every page it shows
// as NN-<label>.png in the folder.
import { mkdirSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { chromiumPath } from '../harness.mjs';
import { assert, bodyText, signIn } from '../site.mjs';

const [base, folder] = process.argv.slice(2);
rmSync(folder, { recursive: true, force: true });
mkdirSync(folder, { recursive: true });
let count = 0;

// The cells of the rows of a table, its header row left out.
async function tableRows(page, selector) {
  return page.$$eval(`${selector} tr`, (rows) => rows.slice(1).map(
    (row) => [...row.querySelectorAll('td')].map((td) => td.innerText.trim())));
}

// The live result table: { name: { status, acknowledge } }.
async function results(page) {
  const rows = await page.$$eval('table[width="600"] tr', (trs) => trs.slice(1).map((tr) => {
    const cells = [...tr.querySelectorAll('td')];
    return [cells[0].innerText.trim(),
            { status: cells[4].innerText.trim(), acknowledge: cells[8].querySelector('a') !== null }];
  }));
  return Object.fromEntries(rows);
}

// The logs' result table (after the search form).
const kLogTable = 'table[bgColor="#ffffcc"]';

const steps = {
  // The old password is refused, the new one lets the Administrator in.
  async signIn(page, { refused, password }) {
    await page.goto(`${base}/default.asp`);
    assert.doesNotMatch(await bodyText(page), /still in use/,
                        'the sign-in page says the default password is still in use');
    await shot(page, 'sign-in');
    await signIn(page, base, refused);
    assert.match(await bodyText(page), /password was not accepted/);
    await shot(page, 'refused-password');
    await signIn(page, base, password);
    assert.equal(new URL(page.url()).pathname, '/Profile/profiles.asp',
                 'the sign-in with the new password does not reach the profiles');
    await shot(page, 'signed-in');
    return {};
  },

  // The live results page as it is now: { name: { status, acknowledge } }.
  async results(page, { label }) {
    await page.goto(`${base}/Monitor/Result.asp?TOP2=YES`);
    await shot(page, label);
    return results(page);
  },

  // Acknowledges the alert of the profile `name` through its link.
  async acknowledge(page, { name }) {
    await page.goto(`${base}/Monitor/Result.asp?TOP2=YES`);
    const link = page.locator('table[width="600"] tr', { hasText: name }).locator('a[href^="acknowledge.asp"]');
    assert.equal(await link.count(), 1, `the row of ${name} offers no acknowledgement`);
    await Promise.all([page.waitForNavigation(), link.click()]);
    const after = await results(page);
    assert.equal(after[name]?.acknowledge, false, `the acknowledgement link of ${name} stayed`);
    await shot(page, 'acknowledged');
    return after;
  },

  // The daily summary of the profile's response time (minimum, average, maximum) as the
  // HTML report, then as the CSV export downloaded through its link: the report's cells
  // and the export's line of `day` ("YYYY/MM/DD", today): { report, csv }.
  async summary(page, { profile, day }) {
    const fill = async (output) => {
      await page.goto(`${base}/Monitor/EditSummary.asp?TOP3=YES`);
      await page.selectOption('select[name="ServiceName"]', profile);
      await page.check('#DDate_1');
      for (const name of ['ResponseTime', 'CompletionTime', 'Throughput']) {
        await page.setChecked(`#${name}`, name === 'ResponseTime');
      }
      for (const name of ['Min', 'Average', 'Max']) await page.setChecked(`#${name}`, true);
      await page.check(`#ExportFormat_${output}`);
    };
    await fill('HTML');
    await Promise.all([page.waitForNavigation(), page.click('input[name="B1"]')]);
    assert.match(page.url(), /\/Monitor\/SaveSummaryList\.asp\?/, 'the summary report did not open');
    const rows = await page.$$eval('#Content table table tr', (trs) => trs.map(
      (tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText.trim())));
    await shot(page, 'summary-report');

    await fill('TEXT');
    const notice = new Promise((resolve) => page.once('dialog', async (d) => {
      const message = d.message();
      await d.accept();
      resolve(message);
    }));
    await Promise.all([page.waitForNavigation(), page.click('input[name="B1"]')]);
    const match = (await notice).match(/^Your file was exported to Reports\/(.+\.csv)$/);
    assert.ok(match, 'the export names no file');
    const link = page.locator(`a[href^="../Reports/"]`);
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(download.suggestedFilename(), match[1]);
    await shot(page, 'summary-exported');
    const csv = (await readFile(await download.path(), 'utf8')).split(/\r?\n/);
    const report = rows.find((cells) => cells[0] === day);
    assert.ok(report, `the report has no row of ${day}: ${JSON.stringify(rows)}`);
    const line = csv.find((text) => text.startsWith(day));
    assert.ok(line, `the export has no line of ${day}: ${JSON.stringify(csv)}`);
    return { report: report.join('|'), csv: line };
  },

  // The alarm log of today: rows [time, profile, status, ...].
  async alarmLog(page, { label }) {
    await page.goto(`${base}/Monitor/AlarmLog.asp?TOP3=YES`);
    await shot(page, label);
    return tableRows(page, kLogTable);
  },

  // The system log of today: rows [time, event].
  async systemLog(page, { label }) {
    await page.goto(`${base}/Monitor/SystemLog.asp?TOP3=YES`);
    await shot(page, label);
    return tableRows(page, kLogTable);
  },
};

async function shot(page, label) {
  count += 1;
  await page.screenshot({ path: path.join(folder, `${String(count).padStart(2, '0')}-${label}.png`),
                          fullPage: true });
}

function oneLine(text) {
  return String(text).replace(/\s+/g, ' ').trim();
}

const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await chromium.launch({ executablePath: chromiumPath(), args });
try {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  const page = await context.newPage();
  console.log('READY');
  for await (const line of createInterface({ input: process.stdin })) {
    const space = line.indexOf(' ');
    const name = space < 0 ? line : line.slice(0, space);
    try {
      const step = steps[name];
      if (!step) throw new Error(`no step ${name}`);
      const result = await step(page, space < 0 ? {} : JSON.parse(line.slice(space + 1)));
      console.log(`DONE ${name} ${JSON.stringify(result)}`);
    } catch (error) {
      await shot(page, `failed-${name}`).catch(() => {});
      console.log(`FAILED ${name} ${oneLine(error.message)}`);
    }
  }
} finally {
  await browser.close();
  console.log('BYE');
}
