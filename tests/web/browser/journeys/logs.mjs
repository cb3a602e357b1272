// The Report section's logs with the engine running on the install (fixture --engine):
// the door's alert reaches the alarm log, which is searched for the door, exported,
// downloaded and purged; the system log, which holds no entry for the purge, is exported
// and downloaded too.
import { readFile } from 'node:fs/promises';
import { assert, signIn, sql } from '../site.mjs';

export const fixtureArgs = ['--engine'];

// The cells of the result table's rows (the table after the search form).
async function logRows(page) {
  return page.$$eval('table[bgColor="#ffffcc"] tr', (rows) => rows.slice(1).map(
    (row) => [...row.querySelectorAll('td')].map((td) => td.innerText.trim())));
}

// Waits, by reading the database again, until the engine logged the door's alert.
async function waitForAlarm(folder, door) {
  const deadline = Date.now() + 60000;
  for (;;) {
    if (sql(folder, `select count(*) from ALARMLOG where SVRFNBR=${door}`) !== '0') return;
    assert.ok(Date.now() < deadline, 'the engine logged no alert of the door');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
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

// Exports the page's range: the notice names the file, whose link downloads it.
async function exportAndDownload(page) {
  const message = await clickThroughDialog(page, 'input[name="B2"]');
  const match = message.match(/^Your file was exported to Reports\/(.+\.csv)$/);
  assert.ok(match, message);
  const link = page.locator(`a[href^="../Reports/"]`);
  assert.equal(await link.innerText(), `Reports/${match[1]}`);
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.equal(download.suggestedFilename(), match[1]);
  return { name: match[1], text: await readFile(await download.path(), 'utf8') };
}

function today() {
  const now = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return { year: String(now.getFullYear()), month: two(now.getMonth() + 1),
           day: two(now.getDate()) };
}

export default async ({ page, base, folder, shot }) => {
  const door = sql(folder, "select SVRFNBR from SERVICE where SVNAME='door'");
  await waitForAlarm(folder, door);
  await signIn(page, base, 'admin');

  // First visit: today, every profile.
  await page.goto(`${base}/Monitor/AlarmLog.asp?TOP3=YES`);
  assert.equal(await page.getAttribute('a.SelMenuLink', 'href'), '../Monitor/EditSummary.asp?TOP3=YES');
  assert.equal(await page.inputValue('select[name="ServiceName"]'), 'ALL');
  const t = today();
  for (const prefix of ['Start', 'End']) {
    assert.equal(await page.inputValue(`select[name="${prefix}Year"]`), t.year);
    assert.equal(await page.inputValue(`select[name="${prefix}Month"]`), t.month);
    assert.equal(await page.inputValue(`select[name="${prefix}Day"]`), t.day);
  }
  const doorRows = (rows) => rows.filter((cells) => cells[1] === 'door');
  let rows = await logRows(page);
  assert.ok(doorRows(rows).length >= 1, JSON.stringify(rows));
  assert.equal(doorRows(rows)[0][2], 'NO RESPONSE');
  await shot('alarm-log');

  // The door alone.
  await page.selectOption('select[name="ServiceName"]', door);
  await Promise.all([page.waitForNavigation(), page.click('input[name="B1"]')]);
  rows = await logRows(page);
  assert.ok(rows.length >= 1 && rows.every((cells) => cells[1] === 'door'), JSON.stringify(rows));
  assert.equal(await page.inputValue('select[name="ServiceName"]'), door);

  // Export and download.
  const range = `${t.year}${t.month}${t.day}-${t.year}${t.month}${t.day}`;
  const alarms = await exportAndDownload(page);
  assert.equal(alarms.name, `${door}${range}AlertLog.csv`);
  const lines = alarms.text.split('\r\n');
  assert.equal(lines[0], 'Alarm Time,Profile,Status,Response Time,Completion Time,' +
                         'Includes Completion Time,Throughput ');
  assert.match(lines[1], /^[^,]+,door,NO RESPONSE,/);
  assert.equal(lines.length, rows.length + 2);  // header, rows, and the empty rest
  await shot('alarm-log-exported');

  // Purge the door's day: asked first, then nothing of it is left.
  const question = await clickThroughDialog(page, 'input[name="B3"]');
  assert.match(question, /delete the log entries/);
  assert.deepEqual(await logRows(page), []);
  assert.equal(sql(folder, `select count(*) from ALARMLOG where SVRFNBR=${door}`), '0');
  await shot('alarm-log-purged');

  // The system log holds no entry for the purge.
  await page.click('a[href="../Monitor/SystemLog.asp?TOP3=YES"]');
  await page.waitForLoadState('load');
  const events = (await logRows(page)).map((cells) => cells[1]);
  assert.ok(!events.some((event) => event.startsWith('Purge')), JSON.stringify(events));
  await shot('system-log');

  const system = await exportAndDownload(page);
  assert.equal(system.name, `Administrator${range}SystemLog.csv`);
  const systemLines = system.text.split('\r\n');
  assert.equal(systemLines[0], 'Date & Time,Event');
  assert.ok(systemLines.some((line) => line.endsWith(',Export CSV file')), system.text);
  await shot('system-log-exported');

  // Signed out, the file is not given.
  await page.goto(`${base}/Logout/Logout.asp`);
  const refused = await page.request.get(`${base}/Reports/${system.name}`);
  assert.equal(refused.status(), 403);
};
