// The WAP sign-in deck and the error deck, fetched with the browser's own cookies and
// checked by xmllint against our WML DTD; then a right password signs the session in.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert } from '../site.mjs';

const kProlog = '<?xml version="1.0"?>\n' +
    '<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" ' +
    '"http://www.wapforum.org/DTD/wml_1.1.xml">\n';
const kDtd = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'wml.dtd');

function checkDeck(folder, name, text) {
  assert.ok(text.startsWith(kProlog), `${name} begins with the prolog and DOCTYPE`);
  const file = path.join(folder, `${name}.wml`);
  writeFileSync(file, text);
  execFileSync('xmllint', ['--noout', '--nonet', '--dtdvalid', kDtd, file], { stdio: 'inherit' });
}

export default async ({ page, context, base, shot }) => {
  const folder = mkdtempSync(path.join(tmpdir(), 'qx-wml-'));
  try {
    const deck = await context.request.get(`${base}/Logout/waplogout.asp`);
    assert.equal(deck.headers()['content-type'], 'text/vnd.wap.wml; charset=utf-8');
    const signInDeck = await deck.text();
    checkDeck(folder, 'sign-in', signInDeck);
    assert.match(signInDeck, /<postfield name="Password" value="\$\(Password\)"\/>/);
    const token = signInDeck.match(/<postfield name="_csrf" value="([0-9a-f]+)"\/>/)[1];

    const refused = await context.request.post(`${base}/Login/wapregister.asp`,
                                               { form: { Password: 'wrong', _csrf: token } });
    const errorDeck = await refused.text();
    checkDeck(folder, 'error', errorDeck);
    assert.match(errorDeck, /Your ID or Password error!/);

    const again = await (await context.request.get(`${base}/Logout/waplogout.asp`)).text();
    const next = again.match(/<postfield name="_csrf" value="([0-9a-f]+)"\/>/)[1];
    await context.request.post(`${base}/Login/wapregister.asp`,
                               { form: { Password: '  admin  ', _csrf: next } });
    await page.goto(`${base}/Options/password.asp?TOP5=YES`);
    assert.equal(await page.locator('form[name="changepassword"]').count(), 1,
                 'the WAP sign-in signed the session in');
    await shot('signed-in-by-wap');

    await context.request.get(`${base}/Logout/waplogout.asp`);
    await page.goto(`${base}/Options/password.asp?TOP5=YES`);
    assert.equal(await page.locator('form[name="changepassword"]').count(), 0);
    await shot('wap-sign-out');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
};
