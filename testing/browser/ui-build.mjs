// Builds the web UI into a temporary folder for the browser tests and benchmarks.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

// Vite refuses a second build of the same project while one runs ("Found another Vite build
// process"), and test files run side by side: one build at a time, by a lock folder.
const LOCK = path.join(os.tmpdir(), `kova-ui-build-${Buffer.from(UI_DIR).toString('hex').slice(-32)}.lock`);
const STALE_LOCK_MS = 10 * 60 * 1000;

function withBuildLock(fn) {
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (;;) {
    try {
      fs.mkdirSync(LOCK);
      break;
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
      try {
        // a lock left by a run that was killed
        if (Date.now() - fs.statSync(LOCK).mtimeMs > STALE_LOCK_MS) fs.rmSync(LOCK, { recursive: true, force: true });
      } catch { /* taken away meanwhile */ }
      Atomics.wait(pause, 0, 0, 200);
    }
  }
  try {
    return fn();
  } finally {
    fs.rmSync(LOCK, { recursive: true, force: true });
  }
}

export function buildUi() {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-ui-'));
  const vite = path.join(UI_DIR, 'node_modules/vite/bin/vite.js');
  const r = withBuildLock(() => spawnSync(process.execPath, [vite, 'build', '--logLevel', 'warn'], {
    cwd: UI_DIR,
    env: { ...process.env, KOVA_UI_OUT_DIR: out },
    encoding: 'utf8',
  }));
  if (r.status !== 0) throw new Error(`ui build failed: ${r.stderr || r.stdout}`);
  return { dir: out, remove: () => fs.rmSync(out, { recursive: true, force: true }) };
}

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
