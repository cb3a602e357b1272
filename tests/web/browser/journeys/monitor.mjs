// The Monitor section with the engine running on the install (fixture --engine): the
// live results appear, sort by each header, open the profile popup, the door's alert is
// acknowledged, and a phone with the browser's cookies reads the WAP decks.
import { assert, signIn, sql } from '../site.mjs';

export const fixtureArgs = ['--engine'];

// The rows of the result table: [name, app type, type, url, status, ..., alert html].
async function resultRows(page) {
  return page.$$eval('table[width="600"] tr', (rows) => rows.slice(1).map((row) => {
    const cells = [...row.querySelectorAll('td')];
    return {
      name: cells[0].innerText.trim(),
      appType: cells[1].innerText.trim(),
      type: cells[2].innerText.trim(),
      status: cells[4].innerText.trim(),
      colour: cells[4].getAttribute('bgcolor'),
      acknowledge: cells[8].querySelector('a') !== null,
    };
  }));
}

// Reloads the page until every profile shows a status of a poll; no fixed waits.
async function waitForResults(page) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const rows = await resultRows(page);
    const polled = rows.filter((r) => r.status !== 'NULL' && r.status !== 'MONITORING ...');
    if (polled.length === 3 && rows.find((r) => r.name === 'door')?.acknowledge) return rows;
    assert.ok(Date.now() < deadline, `the engine's results did not come: ${JSON.stringify(rows)}`);
    await page.reload();
  }
}

async function follow(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

export default async ({ page, context, base, folder, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Monitor/Result.asp?TOP2=YES`);
  assert.equal(await page.getAttribute('a.SelMenuLink', 'href'), '../Monitor/Result.asp?TOP2=YES');

  const rows = await waitForResults(page);
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.deepEqual(byName.open, { name: 'open', appType: 'NET', type: 'open-port',
                                  status: 'OK', colour: '#00FF00', acknowledge: false });
  assert.deepEqual(byName.door, { name: 'door', appType: 'NET', type: 'door-port',
                                  status: 'NO RESPONSE', colour: '#FF0000', acknowledge: true });
  assert.equal(byName.cpu.appType, 'WIN');
  assert.equal(byName.cpu.type, 'CPU Utilization');
  await shot('results');

  // Each header orders the rows (the two NET profiles keep the order they came in).
  for (const [label, order] of [['Service Type', 'cpu door open'],
                                ['App Type', /^(door open|open door) cpu$/],
                                ['Profile', 'cpu door open']]) {
    await follow(page, `a.URLBoldFont:text("${label}")`);
    const names = (await resultRows(page)).map((r) => r.name).join(' ');
    if (typeof order === 'string') assert.equal(names, order, label);
    else assert.match(names, order, label);
  }
  await shot('sorted-by-profile');

  // A cell opens the profile's popup.
  const [popup] = await Promise.all([context.waitForEvent('page'),
                                     page.click('a.MonitorLink:text("open-port")')]);
  await popup.waitForLoadState('load');
  const values = await popup.$$eval('tr', (trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, ' ').trim()));
  assert.ok(values.includes('Profile open'), values.join(' | '));
  assert.ok(values.includes('Status OK'), values.join(' | '));
  assert.ok(values.some((v) => /^Response Time \(msec\) \d+$/.test(v)), values.join(' | '));
  await shot('popup', popup);
  await popup.close();

  // The phone's decks, with the browser's cookies.
  const door = sql(folder, "select SVRFNBR from SERVICE where SVNAME='door'");
  const list = await context.request.get(`${base}/monitor/wapmonitor.asp`);
  assert.match(list.headers()['content-type'], /^text\/vnd\.wap\.wml/);
  assert.match(await list.text(), new RegExp(`wapreport\\.asp\\?SVRFNBR=${door}">door</a>`));
  const report = await (await context.request.get(`${base}/monitor/wapreport.asp?SVRFNBR=${door}`)).text();
  assert.match(report, /Status:NO\.Rsp/);
  const ackLink = report.match(/href="\.\.\/monitor\/(wapacknowledge\.asp\?[^"]+)"/);
  assert.ok(ackLink, report);

  // The browser acknowledges the door.
  await follow(page, `a[href^="acknowledge.asp?SVRFNBR=${door}&"]`);
  assert.match(new URL(page.url()).pathname, /^\/Monitor\/Result\.asp$/);
  assert.equal((await resultRows(page)).find((r) => r.name === 'door').acknowledge, false);
  assert.equal(sql(folder, `select count(*) from POLLRSLT where PLACK<>0 and SVRFNBR=${door}`), '0');
  await shot('acknowledged');

  // The phone's acknowledgement deck.
  const confirmation = await context.request.get(
    `${base}/monitor/${ackLink[1].replace(/&amp;/g, '&')}`);
  assert.equal(confirmation.status(), 200);
  assert.match(await confirmation.text(), /This profile is Ack\./);
  const after = await (await context.request.get(`${base}/monitor/wapreport.asp?SVRFNBR=${door}`)).text();
  assert.doesNotMatch(after, /wapacknowledge/);
};
