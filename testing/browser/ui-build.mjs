// Builds the web UI into a temporary folder for the browser tests and benchmarks.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

export function buildUi() {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-ui-'));
  const vite = path.join(UI_DIR, 'node_modules/vite/bin/vite.js');
  const r = spawnSync(process.execPath, [vite, 'build', '--logLevel', 'warn'], {
    cwd: UI_DIR,
    env: { ...process.env, KOVA_UI_OUT_DIR: out },
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`ui build failed: ${r.stderr || r.stdout}`);
  return { dir: out, remove: () => fs.rmSync(out, { recursive: true, force: true }) };
}

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
