// The frame of every browser journey: a scratch install with the real page host
// (the web_fixture program), Debian's Chromium driven by playwright-core, and the
// screenshots every journey saves of each page it shows.
//
//   node run.mjs <journey>   runs journeys/<journey>.mjs, whose default export is
//                            async ({ page, base, folder, shot, browser }) => { ... }
//                            (folder: the scratch install folder, ending in "/";
//                            shot(label, target = page) saves a screenshot of the page
//                            or of another one, such as a popup)
//
// Environment: QX_WEB_FIXTURE (the fixture program), QX_SCREENSHOTS (folder for
// <journey>/NN-name.png), QX_CHROMIUM (the browser; default /usr/bin/chromium).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import path from 'node:path';

export function chromiumPath() {
  const chromium = process.env.QX_CHROMIUM || '/usr/bin/chromium';
  if (!existsSync(chromium)) {
    throw new Error(`Chromium not found at ${chromium}: install the Debian package chromium ` +
                    'or name the browser in QX_CHROMIUM');
  }
  return chromium;
}

// Starts the fixture; resolves to { base, folder, stop } once it printed the host's
// address and the install folder.
export function startSite(args = []) {
  const fixture = process.env.QX_WEB_FIXTURE;
  if (!fixture) throw new Error('QX_WEB_FIXTURE names no fixture program');
  const child = spawn(fixture, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    const lines = createInterface({ input: child.stdout });
    const printed = [];
    lines.on('line', (line) => {
      printed.push(line);
      if (printed.length !== 2) return;
      const [base, folder] = printed;
      resolve({
        base,
        folder,
        stop: async () => {
          child.stdin.end();
          const code = await exited;
          if (code !== 0) throw new Error(`web_fixture ended with ${code}`);
        },
      });
    });
    exited.then((code) => reject(new Error(`web_fixture ended early (${code})`)));
  });
}

// `fixtureArgs` go to the fixture program (a journey module exports them as
// fixtureArgs, such as ['--engine']).
export async function runJourney(name, journey, fixtureArgs = []) {
  const { chromium } = await import('playwright-core');
  const folder = path.join(process.env.QX_SCREENSHOTS || 'web-screenshots', name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  let count = 0;
  const site = await startSite(fixtureArgs);
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({ executablePath: chromiumPath(), args });
  try {
    const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
    const page = await context.newPage();
    const shot = async (label, target = page) => {
      count += 1;
      const file = path.join(folder, `${String(count).padStart(2, '0')}-${label}.png`);
      await target.screenshot({ path: file, fullPage: true });
      return file;
    };
    await journey({ page, context, base: site.base, folder: site.folder, shot, browser });
  } finally {
    await browser.close();
    await site.stop();
  }
}
