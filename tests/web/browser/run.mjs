// Runs one browser journey: node run.mjs <journey>. Exits 0 when it passed.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runJourney } from './harness.mjs';

const name = process.argv[2];
const here = path.dirname(fileURLToPath(import.meta.url));
try {
  const { default: journey, fixtureArgs } = await import(
    pathToFileURL(path.join(here, 'journeys', `${name}.mjs`)).href);
  await runJourney(name, journey, fixtureArgs);
  console.log(`journey ${name} passed`);
} catch (error) {
  console.error(`journey ${name} failed:`, error);
  process.exitCode = 1;
}
