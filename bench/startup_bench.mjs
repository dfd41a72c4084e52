#!/usr/bin/env node
// Cold start and memory of the real app under Xvfb against the floor: a bare GTK + WebKitGTK window
// (build/bench/webview_floor) on a tiny page that opens the same WebSocket. Both run in each round,
// in turns, on a fresh desktop and HOME. Prints figures and ratios; asserts nothing.
//   KOVABOX_BIN=build/kovabox node bench/startup_bench.mjs [rounds]
// KOVA_BENCH_BASE_BIN=<another kovabox> also runs that build in each round (say, the one before a
// change) and prints its figures beside the app's, measured under the same load.
// KOVA_BENCH_JSON=<file> writes every round's figures and stamps there.
// Port 19720 must be free: on a shared machine run it inside a network namespace of its own,
//   unshare --net bash -c 'ip link set lo up && KOVABOX_BIN=build/kovabox node bench/startup_bench.mjs'
//
// Per round:
//   start   exec -> the page's first WebSocket to 127.0.0.1:19720 (as the backend saw it open);
//   memory  PSS summed over the process and its descendants 3 s after exec, or 2 s after the first
//           WebSocket when that comes later (a loaded machine), so both are measured settled (the
//           app's sidecar, the test backend, apart: it is not ours and the floor has none); the
//           app's hidden notch page has drawn at least 1 s before;
//   phases  the app's own stamps (KOVA_STARTUP_TRACE): exec -> window mapped -> first scheme
//           request -> entry chunk served -> WebSocket open / first render of the main view, beside
//           the floor's stamps for the phases it shares (main, window mapped, web process launched,
//           page load started and committed); KOVA_BENCH_ALL_STAMPS=1 also lists every stamp, each
//           asset served among them.
import fs from 'node:fs';
import path from 'node:path';
import { sleep, startProcess, until } from '../testing/lib/index.js';
import { startBackendChild } from '../testing/lib/backend.js';
import { copyAppTo, startDesktop, startShellDirect } from '../testing/lib/shell-helpers.js';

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
const MEMORY_AFTER_SOCKET_MS = 2000;
const MEMORY_AFTER_NOTCH_MS = 1000;
const memoryAt = (t0, conn) => Math.max(t0 + MEMORY_AT_MS, conn.openedAt + MEMORY_AFTER_SOCKET_MS);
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
  const each = pids.map((p) => ({ comm: table.get(p)?.comm ?? '?', kib: pssKiB(p) }));
  return { kib: each.reduce((a, e) => a + e.kib, 0), processes: each.map((e) => e.comm), each };
}

const firstPageSocket = (backend, origin) => until(async () => (await backend.connections()).find((c) => !origin || c.origin === origin),
  { timeoutMs: 30000, intervalMs: 10, what: 'the page socket' });

const stampsOf = (stderr, t0) => {
  const stamps = {};
  for (const m of stderr.matchAll(/^kova-startup (\S+) ([\d.]+)$/gm)) stamps[m[1]] ??= Number(m[2]) - t0;
  return stamps;
};

async function floorRun(desk) {
  const backend = await startBackendChild({ wsPort: PORT });
  try {
    const t0 = Date.now();
    const proc = startProcess(FLOOR, [`ws://127.0.0.1:${PORT}/`], { env: desk.fullEnv({ KOVA_STARTUP_TRACE: '1' }), name: 'webview_floor', logFile: path.join(desk.sandbox.root, 'floor.log') });
    try {
      const conn = await firstPageSocket(backend.control);
      await sleep(Math.max(0, memoryAt(t0, conn) - Date.now()));
      const mem = treePss(proc.pid);
      return { startMs: conn.openedAt - t0, pssKiB: mem.kib, processes: mem.processes, each: mem.each,
        stamps: { ...stampsOf(proc.stderr, t0), 'websocket-open': conn.openedAt - t0 } };
    } finally { await proc.stop(3000); }
  } finally { await backend.stop(); }
}

async function appRun(desk, exe = desk.sandbox.exe) {
  const t0 = Date.now();
  const app = await startShellDirect(desk, { env: { KOVA_STARTUP_TRACE: '1' }, exe });
  try {
    await app.backend.waitUntilUp(30000);
    const conn = await firstPageSocket(app.backend, 'kovabox://localhost');
    // The hidden notch window comes once the main page has started up: measured with it.
    await until(() => /^kova-startup first-render:notch /m.test(app.proc.stderr), { timeoutMs: 30000, intervalMs: 10, what: 'the notch page' });
    await sleep(Math.max(0, memoryAt(t0, conn) - Date.now(), MEMORY_AFTER_NOTCH_MS));
    const { pid: sidecarPid } = await app.backend.health();
    const mem = treePss(app.proc.pid, sidecarPid);
    return { startMs: conn.openedAt - t0, pssKiB: mem.kib, processes: mem.processes, each: mem.each,
      stamps: { ...stampsOf(app.proc.stderr, t0), 'websocket-open': conn.openedAt - t0 } };
  } finally { await app.stop(); }
}

const median = (xs) => {
  const s = xs.filter((x) => x != null && !Number.isNaN(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs) => `median ${median(xs).toFixed(0)}  min ${Math.min(...xs).toFixed(0)}  max ${Math.max(...xs).toFixed(0)}`;

const BASE = process.env.KOVA_BENCH_BASE_BIN;
const floor = [];
const app = [];
const base = [];
for (let i = 0; i < rounds; i++) {
  const desk = await startDesktop();
  try {
    // A fresh HOME for each app run (a cold webview cache), and the runs in turns, so none
    // always runs on the warmer page cache.
    const runs = [() => floorRun(desk).then((r) => floor.push(r)), () => appRun(desk).then((r) => app.push(r))];
    if (BASE) {
      const baseExe = copyAppTo(desk, 'base-app');
      fs.copyFileSync(BASE, baseExe);
      runs.push(() => appRun(desk, baseExe).then((r) => base.push(r)));
    }
    for (let k = 0; k < runs.length; k++) {
      await runs[(i + k) % runs.length]();
      fs.rmSync(path.join(desk.sandbox.home, '.local', 'share', 'kovabox'), { recursive: true, force: true });
      fs.rmSync(path.join(desk.sandbox.home, '.cache'), { recursive: true, force: true });
      fs.mkdirSync(path.join(desk.sandbox.home, '.cache'), { recursive: true });
    }
  } finally { await desk.stop(); }
  const pageShare = (r) => (r.stamps?.['entry-chunk'] == null ? '' : ` (page ${(r.stamps['websocket-open'] - r.stamps['entry-chunk']).toFixed(0)})`);
  const fig = (name, rs) => `${name} ${rs.at(-1).startMs} ms${pageShare(rs.at(-1))} ${(rs.at(-1).pssKiB / 1024).toFixed(0)} MiB`;
  process.stderr.write(`round ${i + 1}/${rounds}: ${[fig('floor', floor), fig('app', app), ...(BASE ? [fig('base', base)] : [])].join(', ')}\n`);
}

// Every round's figures and stamps, for a closer look than the medians.
if (process.env.KOVA_BENCH_JSON) fs.writeFileSync(process.env.KOVA_BENCH_JSON, JSON.stringify({ floor, app, base }));
const ms = (rs) => rs.map((r) => r.startMs);
const mib = (rs) => rs.map((r) => r.pssKiB / 1024);
console.log(`start-up against a bare webview window, ${rounds} cold rounds under Xvfb (1280x800), test backend as sidecar`);
console.log(`  floor processes: ${floor[0].processes.join(', ')}`);
console.log(`  app processes:   ${app[0].processes.join(', ')}`);
console.log(`exec -> the page's first WebSocket (ms)   floor ${spread(ms(floor))}`);
console.log(`                                          app   ${spread(ms(app))}`);
if (BASE) console.log(`                                          base  ${spread(ms(base))}`);
console.log(`PSS ${MEMORY_AT_MS / 1000} s after exec (MiB)              floor ${spread(mib(floor))}`);
console.log(`                                          app   ${spread(mib(app))}`);
if (BASE) console.log(`                                          base  ${spread(mib(base))}`);
// PSS by process, the same-named ones (the app's web processes) summed.
const byProcess = (rs) => {
  const names = [...new Set(rs.flatMap((r) => r.each.map((e) => e.comm)))];
  return names.map((n) => `${n} ${median(rs.map((r) => r.each.filter((e) => e.comm === n).reduce((a, e) => a + e.kib, 0) / 1024)).toFixed(0)}`).join(', ');
};
console.log(`  by process (MiB): floor ${byProcess(floor)}`);
console.log(`                    app   ${byProcess(app)}`);
if (BASE) console.log(`                    base  ${byProcess(base)}`);
// The page connects while its main view still loads, so the socket may open before the first render.
const phaseTable = (name, rs) => {
  console.log(`phases, ms after exec (median over the rounds), in the order they came in the ${name}; the floor where it has the phase:`);
  const phases = [['main', 'main'], ['window', 'window:main'], ['web process launched', 'web-process'],
    ['page load started', 'load-started:main'], ['first scheme request', 'scheme-request'],
    ['page load committed', 'load-committed:main'], ['entry chunk', 'entry-chunk'],
    ['first render', 'first-render:main'], ['WebSocket open', 'websocket-open']]
    .map(([phase, key]) => [phase, median(rs.map((r) => r.stamps[key])), median(floor.map((r) => r.stamps[key]))])
    // A phase the build has no stamp for (an older build) goes where the floor has it.
    .map((row) => [...row, Number.isNaN(row[1]) ? row[2] : row[1]])
    .sort((x, y) => (Number.isNaN(x[3]) ? 1 : Number.isNaN(y[3]) ? -1 : x[3] - y[3]));
  const cell = (m, prev) => (Number.isNaN(m) ? '           -' : `${m.toFixed(0).padStart(6)} (+${(m - prev).toFixed(0)})`.padEnd(12));
  console.log(`  ${''.padEnd(25)} ${name.padEnd(14)} ${'floor'.padEnd(14)} ${name}-floor`);
  let prevApp = 0;
  let prevFloor = 0;
  for (const [phase, x, f] of phases) {
    const diff = Number.isNaN(x) || Number.isNaN(f) ? '' : `${(x - f).toFixed(0).padStart(6)}`;
    console.log(`  -> ${phase.padEnd(22)} ${cell(x, prevApp)}   ${cell(f, prevFloor)}   ${diff}`);
    if (!Number.isNaN(x)) prevApp = x;
    if (!Number.isNaN(f)) prevFloor = f;
  }
  // The page's own share: from the entry chunk served to the socket, per round.
  const page = median(rs.map((r) => r.stamps['websocket-open'] - r.stamps['entry-chunk']));
  console.log(`  entry chunk -> WebSocket open, median per round: ${page.toFixed(0)} ms`);
};
phaseTable('app', app);
if (BASE) phaseTable('base', base);
if (process.env.KOVA_BENCH_ALL_STAMPS) {
  const every = (name, rs) => {
    const keys = [...new Set(rs.flatMap((r) => Object.keys(r.stamps)))];
    const rows = keys.map((k) => [k, median(rs.map((r) => r.stamps[k]))]).sort((a, b) => a[1] - b[1]);
    console.log(`every stamp of the ${name} (median):`);
    for (const [k, m] of rows) console.log(`  ${k.padEnd(26)} ${m.toFixed(0).padStart(6)}`);
  };
  every('app', app);
  every('floor', floor);
  if (BASE) every('base', base);
}
const ratios = (name, rs) => {
  const perRound = (f) => median(rs.map((a, i) => f(a) / f(floor[i])));
  console.log(`ratio start  ${name}/floor  ${(median(ms(rs)) / median(ms(floor))).toFixed(2)}x  (median of the per-round ratios ${perRound((r) => r.startMs).toFixed(2)}x; goal <= 1.3x)`);
  console.log(`ratio PSS    ${name}/floor  ${(median(mib(rs)) / median(mib(floor))).toFixed(2)}x  (median of the per-round ratios ${perRound((r) => r.pssKiB).toFixed(2)}x; goal <= 1.2x)`);
};
ratios('app', app);
if (BASE) ratios('base', base);
