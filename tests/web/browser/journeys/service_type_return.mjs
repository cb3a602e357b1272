// The way back from "New Service Type" to the web and TCP-port editor: cancelled and
// saved from a profile still being made (the name typed, the application type and the
// service type chosen come back, the new type chosen after a save), and cancelled from a
// stored profile (its application type comes back).
import { assert, navigating, signIn, sql } from '../site.mjs';

// What the editor shows: the name, the application type and the service type.
async function editorState(page) {
  assert.equal(new URL(page.url()).pathname, '/Profile/editprofiles.asp');
  return {
    name: await page.inputValue('input[name="ServiceName"]'),
    appType: await page.inputValue('select[name="AppType"]'),
    type: await page.inputValue('select[name="Type"]'),
  };
}

async function toServiceTypeForm(page) {
  await navigating(page, () => page.click('a:has-text("New Service Type")'));
  assert.equal(new URL(page.url()).pathname, '/Profile/addport.asp');
}

export default async ({ page, base, folder, shot }) => {
  await signIn(page, base, 'admin');

  // A new profile: name, application type and a TCP-port type chosen.
  await page.goto(`${base}/Profile/profiles.asp?TOP1=YES`);
  await navigating(page, () => page.click('input[name="addTrue"]'));
  await page.fill('input[name="ServiceName"]', 'Backups & more');
  await navigating(page, () => page.selectOption('select[name="AppType"]', 'NET'));
  await navigating(page, () => page.selectOption('select[name="Type"]', '21'));
  const chosen = await editorState(page);
  assert.deepEqual(chosen, { name: 'Backups & more', appType: 'NET', type: '21' });

  // Cancelled: the editor as it was left.
  await toServiceTypeForm(page);
  await shot('service-type-form');
  await navigating(page, () => page.click('input[value="Cancel"]'));
  assert.deepEqual(await editorState(page), chosen);
  await shot('editor-after-cancel');

  // Saved: the name and application type kept, the new type chosen.
  await toServiceTypeForm(page);
  await page.type('input[name="Number"]', '9123');
  await page.fill('input[name="Service"]', 'backup-agent');
  await navigating(page, () => page.click('input[type="submit"]'));
  const added = sql(folder, "select STRFNBR from SERVTYPE where STSERV='backup-agent'");
  assert.match(added, /^1000\d\d$/);
  assert.deepEqual(await editorState(page),
                   { name: 'Backups & more', appType: 'NET', type: added });
  await shot('editor-after-new-type');
  await page.fill('input[name="URL"]', 'backup.example');
  await navigating(page, () => page.click('input[type="submit"]'));
  assert.equal(new URL(page.url()).pathname, '/Profile/profiles.asp');
  assert.equal(sql(folder, "select STRFNBR from SERVICE where SVNAME='Backups & more'"), added);

  // A stored profile: its application type comes back with it.
  const number = sql(folder, "select SVRFNBR from SERVICE where SVNAME='Backups & more'");
  await navigating(page, () => page.click(`a[href*="SVRFNBR=${number}"][href^="MainEdit.asp"]`));
  const stored = await editorState(page);
  assert.deepEqual(stored, { name: 'Backups & more', appType: 'NET', type: added });
  await toServiceTypeForm(page);
  await navigating(page, () => page.click('input[value="Cancel"]'));
  assert.deepEqual(await editorState(page), stored);
  assert.equal(new URL(page.url()).searchParams.get('SVRFNBR'), number);
  await shot('stored-editor-after-cancel');
};
