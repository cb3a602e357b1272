// The Alert section: the policy matrix of two profiles, chosen in its select, before and
// after alert entries are set, with the cell links and the "ALL" buttons of the chosen
// profile.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { assert, signIn } from '../site.mjs';

// Runs one statement on the scratch install's database.
function sql(folder, statement) {
  return execFileSync('sqlite3', [path.join(folder, 'Quolvanix.mdb'), statement],
                      { encoding: 'utf8' }).trim();
}

export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');
  sql(folder, "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values " +
              "(1,21,'Mail & files',60000,1,1), (2,65540,'Build box',60000,1,1)");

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
};
