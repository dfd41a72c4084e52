// Runs the end-to-end and browser tests with node:test. Where the machine allows it, each file runs
// in a network namespace of its own (port 19720 and the driver ports are then its alone), several
// files at a time; otherwise one file at a time, as most files need the fixed backend port.
//   node run-tests.mjs [substring ...]   only files whose path contains one of the substrings
//   KOVA_TEST_JOBS=N                      files at once (default: half the cores, at most 4)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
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

// node:test applies this to each file as well as to each test in it, and a file of app tests can
// run for minutes on a loaded machine; the tests' own waits have shorter limits.
const timeout = process.env.KOVA_TEST_TIMEOUT_MS ?? '600000';
const nodeArgs = (list) => [
  '--test', '--test-concurrency=1', `--test-timeout=${timeout}`,
  ...(process.env.KOVA_TEST_REPORTER ? [`--test-reporter=${process.env.KOVA_TEST_REPORTER}`] : []),
  ...list,
];

const canIsolate = !process.env.KOVA_NO_NETNS
  && spawnSync('unshare', ['--net', 'true'], { stdio: 'ignore' }).status === 0;

if (!canIsolate) {
  const r = spawnSync(process.execPath, nodeArgs(files), { cwd: here, stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const jobs = Math.max(1, Number(process.env.KOVA_TEST_JOBS) || Math.min(4, Math.floor(os.cpus().length / 2)));
const totals = { pass: 0, fail: 0, skipped: 0, todo: 0, cancelled: 0 };
const failedFiles = [];

function runFile(file) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn('unshare', [
      '--net', 'bash', '-c', 'ip link set lo up && exec "$@"', 'isolated', process.execPath, ...nodeArgs([file]),
    ], { cwd: here, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    child.on('close', (code, signal) => {
      // Whole files print at once so that parallel runs do not interleave.
      process.stdout.write(`\n## ${file} (${((Date.now() - started) / 1000).toFixed(1)} s)\n${out}`);
      for (const key of Object.keys(totals)) {
        // the TAP reporter's summary ("# pass 3") or the spec reporter's ("ℹ pass 3"), which
        // node picks when its output looks like a terminal
        const m = out.match(new RegExp(`^(?:#|ℹ) ${key} (\\d+)$`, 'm'));
        if (m) totals[key] += Number(m[1]);
      }
      if (code !== 0) failedFiles.push(`${file} (${signal ?? `exit ${code}`})`);
      resolve();
    });
  });
}

// Larger files first (a rough stand-in for the longest), so the last file does not run alone.
const size = (f) => fs.statSync(path.join(here, f)).size;
const queue = [...files].sort((a, b) => size(b) - size(a));
await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, async () => {
  while (queue.length) await runFile(queue.shift());
}));

if (failedFiles.length) console.log(`\nfailed files:\n  ${failedFiles.join('\n  ')}`);
console.log(`\n${files.length} files; ${totals.skipped} skipped, ${totals.todo} todo, ${totals.cancelled} cancelled`);
console.log(`e2e: ${totals.pass} passed, ${totals.fail + totals.cancelled} failed`);
process.exit(failedFiles.length ? 1 : 0);
