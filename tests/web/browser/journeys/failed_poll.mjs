// The Monitor page after a failed poll (fixture --web-down): the web profile "shop" had a
// good poll, then its server went away. The result page and the profile's popup show the
// failed poll's status with no figure at all, never the figures of the good poll.
import { assert, signIn, sql } from '../site.mjs';

export const fixtureArgs = ['--web-down'];

// The result table's row of "shop": its cells' texts and the status cell's colour.
async function shopRow(page) {
  return page.$$eval('table[width="600"] tr', (rows) => {
    for (const row of rows.slice(1)) {
      const cells = [...row.querySelectorAll('td')].map((td) => td.innerText.trim());
      if (cells[0] === 'shop') {
        return { cells, colour: row.querySelectorAll('td')[4].getAttribute('bgcolor') };
      }
    }
    return null;
  });
}

export default async ({ page, context, folder, base, shot }) => {
  await signIn(page, base, 'admin');
  await page.goto(`${base}/Monitor/Result.asp?TOP2=YES`);

  // Reloads until the engine has stored a poll that found the server gone.
  const deadline = Date.now() + 60000;
  let row = await shopRow(page);
  while (row?.cells[4] !== 'NO RESPONSE') {
    assert.ok(Date.now() < deadline, `no failed poll came: ${JSON.stringify(row)}`);
    await page.waitForTimeout(200);
    await page.reload();
    row = await shopRow(page);
  }
  // The good poll came first: the poll log holds its response time.
  const shop = sql(folder, "select SVRFNBR from SERVICE where SVNAME='shop'");
  assert.notEqual(sql(folder, `select count(*) from POLLLOG where SVRFNBR=${shop} and MTRFNBR=1`),
                  '0');
  // App type, type, URL, status, response time, completion time, throughput.
  assert.match(row.cells[3], /^127\.0\.0\.1:\d+\/$/);
  assert.deepEqual([...row.cells.slice(1, 3), ...row.cells.slice(4, 8)],
                   ['WEB', 'http', 'NO RESPONSE', '', '', '']);
  assert.equal(row.colour, '#FF0000');
  await shot('failed-poll');

  const [popup] = await Promise.all([context.waitForEvent('page'),
                                     page.click('a.MonitorLink:text("shop")')]);
  await popup.waitForLoadState('load');
  const values = await popup.$$eval('tr', (trs) => trs.map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.innerText.trim())));
  assert.deepEqual(values.find(([label]) => label === 'Status'), ['Status', 'NO RESPONSE']);
  for (const [label, value] of values.slice(4)) assert.equal(value, '', `${label}: ${value}`);
  await shot('failed-poll-popup', popup);
};
