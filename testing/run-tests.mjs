// Runs the end-to-end and browser tests with node:test, one file at a time: most of them need
// the fixed backend port 19720 or a display of their own.
//   node run-tests.mjs [substring ...]   only files whose path contains one of the substrings
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const filters = process.argv.slice(2);
const files = ['e2e', 'browser']
  .flatMap((dir) => {
    const full = path.join(here, dir);
    return fs.existsSync(full)
      ? fs.readdirSync(full).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => path.join(dir, f))
      : [];
  })
  .filter((f) => filters.length === 0 || filters.some((s) => f.includes(s)));

if (files.length === 0) {
  console.error('no test files found');
  process.exit(filters.length ? 1 : 0);
}

// Per test (not per file); app start-up under WebDriver takes a few seconds.
const timeout = process.env.KOVA_TEST_TIMEOUT_MS ?? '120000';
const r = spawnSync(process.execPath, [
  '--test', '--test-concurrency=1', `--test-timeout=${timeout}`,
  ...(process.env.KOVA_TEST_REPORTER ? [`--test-reporter=${process.env.KOVA_TEST_REPORTER}`] : []),
  ...files,
], { cwd: here, stdio: 'inherit' });
process.exit(r.status ?? 1);
