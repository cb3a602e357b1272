// Steps that many journeys share: signing in through the sign-in box, reading the
// session cookie, and asking the install's database.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

export const kSessionCookie = 'QXSESSION';

export async function sessionCookie(context) {
  const cookies = await context.cookies();
  return cookies.find((c) => c.name === kSessionCookie);
}

// Opens the sign-in page and sends `password`; resolves once the answer has loaded.
export async function signIn(page, base, password) {
  await page.goto(`${base}/default.asp`);
  await page.fill('input[name="Passwd"]', password);
  await Promise.all([page.waitForLoadState('load'), page.click('input[name="B3"]')]);
  return page;
}

// The visible text of the page's body.
export async function bodyText(page) {
  return page.locator('body').innerText();
}

// The answer of sqlite3 to `statement` on the database of the install `folder`, trimmed.
export function sql(folder, statement) {
  return execFileSync('sqlite3', [path.join(folder, 'Quolvanix.mdb'), statement],
                      { encoding: 'utf8' }).trim();
}

// Runs `action` and resolves once the navigation it starts has loaded.
export async function navigating(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// Clicks `selector` on `page`, a popup that the click closes (its own window.close(), or
// a submit whose answer closes it), and resolves once it has closed. The page may close
// before the click action has completed, which fails the click: that failure counts only
// when the page did not close.
export async function clickClosing(page, selector) {
  const closed = page.waitForEvent('close').then(() => null, (error) => error);
  const clickError = await page.click(selector).then(() => null, (error) => error);
  const closeError = await closed;
  if (closeError) throw clickError ?? closeError;
}

export { assert };
