#!/usr/bin/env node
// Cold start and memory of the real app under Xvfb against the floor: a bare GTK + WebKitGTK window
// (build/bench/webview_floor) on a tiny page that opens the same WebSocket. Both run in each round,
// in turns, on a fresh desktop and HOME. Prints figures and ratios; asserts nothing.
//   KOVABOX_BIN=build/kovabox node bench/startup_bench.mjs [rounds]
// Port 19720 must be free: on a shared machine run it inside a network namespace of its own,
//   unshare --net bash -c 'ip link set lo up && KOVABOX_BIN=build/kovabox node bench/startup_bench.mjs'
//
// Per round:
//   start   exec -> the page's first WebSocket to 127.0.0.1:19720 (as the backend saw it open);
//   memory  PSS summed over the process and its descendants 3 s after exec (the app's sidecar,
//           the test backend, apart: it is not ours and the floor has none);
//   phases  the app's own stamps (KOVA_STARTUP_TRACE): exec -> window mapped -> first scheme
//           request -> entry chunk served -> first render -> WebSocket open.
import fs from 'node:fs';
import path from 'node:path';
import { sleep, startProcess, until } from '../testing/lib/index.js';
import { startBackendChild } from '../testing/lib/backend.js';
import { startDesktop, startShellDirect } from '../testing/lib/shell-helpers.js';

if (!process.env.KOVABOX_BIN) {
  console.error('set KOVABOX_BIN to the built kovabox');
  process.exit(2);
}
const FLOOR = process.env.KOVA_FLOOR_BIN ?? path.resolve(path.dirname(process.env.KOVABOX_BIN), 'bench', 'webview_floor');
if (!fs.existsSync(FLOOR)) {
  console.error(`no floor program at ${FLOOR} (build it, or set KOVA_FLOOR_BIN)`);
  process.exit(2);
}
const rounds = Number(process.argv[2] ?? 5);
const MEMORY_AT_MS = 3000;
const PORT = 19720;

function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.set(Number(name), { ppid, comm });
    } catch { /* gone */ }
  }
  return table;
}

function pssKiB(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}

// PSS of `root` and its descendants, leaving out the subtree that holds `skipPid` (the sidecar).
function treePss(root, skipPid) {
  const table = processTable();
  const children = new Map();
  for (const [pid, { ppid }] of table) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const subtree = (pid) => [pid, ...(children.get(pid) ?? []).flatMap(subtree)];
  const skip = new Set();
  if (skipPid) for (const c of children.get(root) ?? []) if (subtree(c).includes(skipPid)) subtree(c).forEach((p) => skip.add(p));
  const pids = subtree(root).filter((p) => !skip.has(p));
  return { kib: pids.reduce((a, p) => a + pssKiB(p), 0), processes: pids.map((p) => table.get(p)?.comm ?? '?') };
}

const firstPageSocket = (backend, origin) => until(async () => (await backend.connections()).find((c) => !origin || c.origin === origin),
  { timeoutMs: 30000, intervalMs: 10, what: 'the page socket' });

async function floorRun(desk) {
  const backend = await startBackendChild({ wsPort: PORT });
  try {
    const t0 = Date.now();
    const proc = startProcess(FLOOR, [`ws://127.0.0.1:${PORT}/`], { env: desk.fullEnv(), name: 'webview_floor', logFile: path.join(desk.sandbox.root, 'floor.log') });
    try {
      const conn = await firstPageSocket(backend.control);
      await sleep(Math.max(0, t0 + MEMORY_AT_MS - Date.now()));
      const mem = treePss(proc.pid);
      return { startMs: conn.openedAt - t0, pssKiB: mem.kib, processes: mem.processes };
    } finally { await proc.stop(3000); }
  } finally { await backend.stop(); }
}

async function appRun(desk) {
  const t0 = Date.now();
  const app = await startShellDirect(desk, { env: { KOVA_STARTUP_TRACE: '1' } });
  try {
    await app.backend.waitUntilUp(30000);
    const conn = await firstPageSocket(app.backend, 'kovabox://localhost');
    await sleep(Math.max(0, t0 + MEMORY_AT_MS - Date.now()));
    const { pid: sidecarPid } = await app.backend.health();
    const mem = treePss(app.proc.pid, sidecarPid);
    const stamps = {};
    for (const m of app.proc.stderr.matchAll(/^kova-startup (\S+) ([\d.]+)$/gm)) stamps[m[1]] ??= Number(m[2]) - t0;
    return { startMs: conn.openedAt - t0, pssKiB: mem.kib, processes: mem.processes, stamps: { ...stamps, 'websocket-open': conn.openedAt - t0 } };
  } finally { await app.stop(); }
}

const median = (xs) => {
  const s = xs.filter((x) => x != null && !Number.isNaN(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs) => `median ${median(xs).toFixed(0)}  min ${Math.min(...xs).toFixed(0)}  max ${Math.max(...xs).toFixed(0)}`;

const floor = [];
const app = [];
for (let i = 0; i < rounds; i++) {
  const desk = await startDesktop();
  try {
    // in turns, so neither always runs on the warmer page cache
    if (i % 2 === 0) { floor.push(await floorRun(desk)); app.push(await appRun(desk)); }
    else { app.push(await appRun(desk)); floor.push(await floorRun(desk)); }
  } finally { await desk.stop(); }
  process.stderr.write(`round ${i + 1}/${rounds}: floor ${floor.at(-1).startMs} ms ${(floor.at(-1).pssKiB / 1024).toFixed(0)} MiB, `
    + `app ${app.at(-1).startMs} ms ${(app.at(-1).pssKiB / 1024).toFixed(0)} MiB\n`);
}

const ms = (rs) => rs.map((r) => r.startMs);
const mib = (rs) => rs.map((r) => r.pssKiB / 1024);
console.log(`start-up against a bare webview window, ${rounds} cold rounds under Xvfb (1280x800), test backend as sidecar`);
console.log(`  floor processes: ${floor[0].processes.join(', ')}`);
console.log(`  app processes:   ${app[0].processes.join(', ')}`);
console.log(`exec -> the page's first WebSocket (ms)   floor ${spread(ms(floor))}`);
console.log(`                                          app   ${spread(ms(app))}`);
console.log(`PSS ${MEMORY_AT_MS / 1000} s after exec (MiB)              floor ${spread(mib(floor))}`);
console.log(`                                          app   ${spread(mib(app))}`);
console.log('app phases, ms after exec (median over the rounds):');
const phases = [['window', 'window:main'], ['first scheme request', 'scheme-request'], ['entry chunk', 'entry-chunk'],
  ['first render', 'first-render:main'], ['WebSocket open', 'websocket-open']];
let prev = 0;
for (const [name, key] of phases) {
  const m = median(app.map((r) => r.stamps[key]));
  console.log(`  -> ${name.padEnd(22)} ${Number.isNaN(m) ? '   (none)' : `${m.toFixed(0).padStart(6)}   (+${(m - prev).toFixed(0)})`}`);
  if (!Number.isNaN(m)) prev = m;
}
const perRound = (f) => median(app.map((a, i) => f(a) / f(floor[i])));
console.log(`ratio start  app/floor  ${(median(ms(app)) / median(ms(floor))).toFixed(2)}x  (median of the per-round ratios ${perRound((r) => r.startMs).toFixed(2)}x; goal <= 1.3x)`);
console.log(`ratio PSS    app/floor  ${(median(mib(app)) / median(mib(floor))).toFixed(2)}x  (median of the per-round ratios ${perRound((r) => r.pssKiB).toFixed(2)}x; goal <= 1.2x)`);
