// The voice harness page, built once per process (see harness.tsx).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildHarness } from '../store-harness/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let built = null;
export function voiceHarnessDir() {
  if (!built) {
    built = buildHarness(here);
    built.then((dir) => process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true })), () => {});
  }
  return built;
}
