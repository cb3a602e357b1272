// The Profile section's other kinds: an event-log, a Windows-service (with the service
// list popup), an SQL-query (data sources of the journey's own ODBC files), a CPU, a
// memory and a disk profile added through the editors that the type selects reload; a
// service type added from the TCP-port editor and used; one profile changed and one
// deleted.
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assert, bodyText, clickClosing, navigating, signIn, sql } from '../site.mjs';

// The host lists the services of a stand-in service manager.
export const fixtureArgs = ['--services'];

// The data sources the host lists: the journey's own ODBC files, which the fixture's
// host inherits.
const odbc = mkdtempSync(path.join(os.tmpdir(), 'qx-odbc-'));
writeFileSync(path.join(odbc, 'odbcinst.ini'),
              '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n');
writeFileSync(path.join(odbc, 'odbc.ini'),
              `[Sales]\nDriver=SQLite3\nDatabase=${odbc}/sales.db\n\n` +
              `[Stock]\nDriver=SQLite3\nDatabase=${odbc}/stock.db\n`);
writeFileSync(path.join(odbc, 'user.ini'), '');
process.env.ODBCSYSINI = odbc;
process.env.ODBCINI = path.join(odbc, 'user.ini');

function parameter(folder, name, number) {
  return sql(folder, 'select p.SPVALUE from SERVPARA p join SERVICE v on v.SVRFNBR=p.SVRFNBR ' +
                     `where v.SVNAME='${name}' and p.PDRFNBR=${number}`);
}

// From the list's New button to the editor of `type` (application type `appType`),
// with the name typed first and kept through both reloads.
async function newEditor(page, base, name, appType, type, editorPage) {
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await navigating(page, () => page.click('input[name="addTrue"]'));
  await page.fill('input[name="ServiceName"]', name);
  await navigating(page, () => page.selectOption('select[name="AppType"]', appType));
  await navigating(page, () => page.selectOption('select[name="Type"]', type));
  assert.equal(new URL(page.url()).pathname, `/Profile/${editorPage}`);
  assert.equal(await page.inputValue('input[name="ServiceName"]'), name);
  assert.equal(await page.inputValue('select[name="Type"]'), type);
}

async function save(page) {
  await navigating(page, () => page.click('input[type="submit"]'));
  assert.equal(new URL(page.url()).pathname, '/Profile/profiles.asp');
}

export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');

  // Event log.
  await newEditor(page, base, 'Events', 'WIN', '65539', 'editnteventlog.asp');
  await page.fill('input[name="NTServerName"]', 'localhost');
  await page.selectOption('select[name="LogType"]', 'System');
  await page.fill('input[name="SourceName"]', 'kernel');
  await page.selectOption('select[name="EventType"]', 'Error');
  await shot('profile-eventlog-new');
  await save(page);
  assert.equal(parameter(folder, 'Events', 9), 'System');
  assert.equal(sql(folder, "select SVDATA from SERVICE where SVNAME='Events'"), '0');

  // Windows service, its name looked up in the popup.
  await newEditor(page, base, 'Spooler', 'WIN', '65538', 'editntservice.asp');
  await page.fill('input[name="NTServerName"]', '');
  const [popup] = await Promise.all([page.waitForEvent('popup'),
                                     page.click('input[name="search"]')]);
  await popup.waitForLoadState('load');
  const names = await popup.$$eval('font[face="Arial"]', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(names, ['Print Spooler', 'Time', ' Sync']);
  await shot('profile-service-popup', popup);
  await clickClosing(popup, 'input[value="Close"]');
  await page.fill('input[name="NTSVName"]', 'spool');
  await page.fill('input[name="POLL"]', '0.25');
  await shot('profile-service-new');
  await save(page);
  assert.equal(sql(folder, "select SVPOLL from SERVICE where SVNAME='Spooler'"), '250');

  // SQL query on one of the journey's data sources.
  await newEditor(page, base, 'Orders', 'SQL', '65536', 'editsqlserver.asp');
  assert.deepEqual(await page.$$eval('select[name="DSN"] option', (o) => o.map((x) => x.value)),
                   ['Sales', 'Stock']);
  await page.selectOption('select[name="DSN"]', 'Stock');
  await page.fill('input[name="LoginID"]', 'reader');
  await page.fill('input[name="LoginPassword"]', 's3cret');
  await page.fill('input[name="SQLStatement"]', 'select count(*) from orders');
  await shot('profile-sql-new');
  await save(page);
  assert.equal(parameter(folder, 'Orders', 2), 'Stock');

  // CPU, memory and disk.
  await newEditor(page, base, 'Processor', 'WIN', '65540', 'editcpu.asp');
  assert.equal(await page.inputValue('input[name="Util"]'), '80');
  await page.fill('input[name="CPUServerName"]', '127.0.0.1');
  await shot('profile-cpu-new');
  await save(page);
  await newEditor(page, base, 'Memory', 'WIN', '65541', 'editmem.asp');
  await page.fill('input[name="CPUServerName"]', '127.0.0.1');
  await page.fill('input[name="Util"]', '');
  await shot('profile-memory-new');
  await save(page);
  assert.equal(parameter(folder, 'Memory', 14), '127.0.0.1');
  // The disk type is listed among the NET types.
  await newEditor(page, base, 'Disk', 'NET', '65542', 'editdisk.asp');
  const drives = await page.$$eval('select[name="Drive"] option', (o) => o.map((x) => x.value));
  assert.ok(drives.includes('/'), drives.join(' '));
  await page.selectOption('select[name="Drive"]', '/');
  await page.fill('input[name="CPUServerName"]', '127.0.0.1');
  await shot('profile-disk-new');
  await save(page);
  assert.equal(parameter(folder, 'Disk', 16), '/');

  // A service type added from the TCP-port editor, then used.
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await navigating(page, () => page.click('input[name="addTrue"]'));
  await navigating(page, () => page.click('a[href^="addport.asp"]'));
  assert.equal(new URL(page.url()).pathname, '/Profile/addport.asp');
  await page.type('input[name="Number"]', '21');
  assert.equal(await page.inputValue('input[name="Service"]'), 'FTP');
  await page.fill('input[name="Number"]', '');
  await page.type('input[name="Number"]', '9123');
  await page.fill('input[name="Service"]', 'backup-agent');
  await shot('profile-add-service-type');
  await navigating(page, () => page.click('input[type="submit"]'));
  assert.equal(new URL(page.url()).pathname, '/Profile/editprofiles.asp');
  const added = sql(folder, "select STRFNBR from SERVTYPE where STSERV='backup-agent'");
  await page.fill('input[name="ServiceName"]', 'Backups');
  await navigating(page, () => page.selectOption('select[name="AppType"]', 'NET'));
  await navigating(page, () => page.selectOption('select[name="Type"]', added));
  await page.fill('input[name="URL"]', 'backup.example');
  await shot('profile-tcp-added-type');
  await save(page);
  assert.equal(sql(folder, "select STRFNBR from SERVICE where SVNAME='Backups'"), added);
  await shot('profile-list-kinds');

  // Change the SQL profile: the password field is empty and keeps the stored one.
  await navigating(page, () => page.click('a[href*="TYPE=SQL"]'));
  assert.equal(new URL(page.url()).pathname, '/Profile/editsqlserver.asp');
  assert.equal(await page.inputValue('input[name="LoginPassword"]'), '');
  assert.equal(await page.inputValue('select[name="DSN"]'), 'Stock');
  assert.doesNotMatch(await page.content(), /s3cret/);
  await page.fill('input[name="POLL"]', '90');
  await page.fill('input[name="CompletionTime"]', 'NULL');
  await shot('profile-sql-edit');
  await save(page);
  assert.equal(sql(folder, "select SVPOLL from SERVICE where SVNAME='Orders'"), '90000');
  assert.equal(parameter(folder, 'Orders', 4), 's3cret');

  // Delete the memory profile after the confirmation.
  page.once('dialog', (dialog) => dialog.accept());
  await navigating(page, () => page.click('a[href*="Name=Memory"]'));
  assert.equal(sql(folder, "select count(*) from SERVICE where SVNAME='Memory'"), '0');
  assert.doesNotMatch(await bodyText(page), /Memory Usage/);
  await shot('profile-list-after-delete');
};
