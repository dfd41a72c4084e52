#!/usr/bin/env node
// Cold start of the real app under Xvfb with the test backend as its sidecar, and the idle memory
// of the shell with its webview processes. Prints figures; asserts nothing.
//   KOVABOX_BIN=build/kovabox node bench/startup_bench.mjs [runs]      (inside "unshare --net"
//   when something else may use port 19720)
//
// Two measurements per run:
//   direct  - the app started as it is by a user (no WebDriver): spawn -> the page's first
//             WebSocket to the sidecar (the page has loaded and its scripts have run), then the
//             resident memory of the shell's process tree after a quiet period;
//   driven  - the app under WebKitWebDriver, to read the page's own timing: process start (from
//             /proc) -> navigation start, DOMContentLoaded, load and first contentful paint. Its
//             navigation waits for the driver's session, so the first figure includes that.
import fs from 'node:fs';
import { sleep, until } from '../testing/lib/index.js';
import { launchShellDriven, shellPids, startDesktop, startShellDirect } from '../testing/lib/shell-helpers.js';

if (!process.env.KOVABOX_BIN) {
  console.error('set KOVABOX_BIN to the built kovabox');
  process.exit(2);
}
const runs = Number(process.argv[2] ?? 5);
const IDLE_MS = Number(process.env.KOVA_BENCH_IDLE_MS ?? 5000);
const TICKS = 100; // USER_HZ on Linux

const bootTimeMs = () => Number(fs.readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)/m)[1]) * 1000;
function startTimeMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTimeMs() + (Number(fields[19]) * 1000) / TICKS; // field 22: starttime
}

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

function kib(pid, file, key) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/${file}`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}

// RSS and PSS of `root` and its descendants, split into the shell with its webview helpers and the
// sidecar (the test backend under the fake bun), which is not ours.
function treeMemory(root, sidecarPid) {
  const table = processTable();
  const children = new Map();
  for (const [pid, { ppid }] of table) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const subtree = (pid) => [pid, ...(children.get(pid) ?? []).flatMap(subtree)];
  const sidecar = new Set();
  for (const [pid] of table) {
    // the sidecar tree: the bun child of the shell and everything under it
    if (table.get(pid).ppid === root && subtree(pid).includes(sidecarPid)) subtree(pid).forEach((p) => sidecar.add(p));
  }
  const shell = subtree(root).filter((p) => !sidecar.has(p));
  const sum = (pids, file, key) => pids.reduce((a, p) => a + kib(p, file, key), 0);
  return {
    shell: { processes: shell.map((p) => table.get(p).comm), rssKiB: sum(shell, 'status', 'VmRSS'), pssKiB: sum(shell, 'smaps_rollup', 'Pss') },
    sidecar: { rssKiB: sum([...sidecar], 'status', 'VmRSS') },
  };
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, median: q(0.5), min: s[0], max: s[s.length - 1] };
};
const fmt = (o) => `median ${o.median.toFixed(1)}  min ${o.min.toFixed(1)}  max ${o.max.toFixed(1)}  (n=${o.n})`;

async function directRun() {
  const desk = await startDesktop();
  try {
    const t0 = Date.now();
    const app = await startShellDirect(desk);
    await app.backend.waitUntilUp(30000);
    const conn = await until(async () => (await app.backend.connections()).find((c) => c.origin === 'kovabox://localhost'),
      { timeoutMs: 30000, intervalMs: 20, what: 'the page socket' });
    const firstSocketMs = conn.openedAt - t0;
    await sleep(IDLE_MS);
    const { pid: sidecarPid } = await app.backend.health();
    const mem = treeMemory(app.proc.pid, sidecarPid);
    await app.stop();
    return { firstSocketMs, mem };
  } finally { await desk.stop(); }
}

async function drivenRun() {
  const desk = await startDesktop({ watcher: false, power: null });
  try {
    const app = await launchShellDriven(desk);
    try {
      const [pid] = shellPids(desk);
      const started = startTimeMs(pid);
      await until(() => app.driver.execute("return document.readyState === 'complete'"), { what: 'load' });
      const t = await app.driver.execute(`const n = performance.getEntriesByType('navigation')[0] || {};
        const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        const t = performance.timing;
        return { origin: performance.timeOrigin, dcl: n.domContentLoadedEventEnd || (t.domContentLoadedEventEnd - t.navigationStart),
                 load: n.loadEventEnd || (t.loadEventEnd - t.navigationStart), fcp: fcp ? fcp.startTime : null };`);
      const nav = t.origin - started;
      return { navigationStart: nav, domContentLoaded: nav + t.dcl, load: nav + t.load, fcp: t.fcp == null ? null : nav + t.fcp };
    } finally { await app.stop(); }
  } finally { await desk.stop(); }
}

const direct = [];
const driven = [];
for (let i = 0; i < runs; i++) {
  direct.push(await directRun());
  driven.push(await drivenRun());
  process.stderr.write(`run ${i + 1}/${runs} done\n`);
}

console.log(`kovabox start-up, ${runs} cold runs under Xvfb (1280x800), test backend as sidecar`);
console.log('direct start (no WebDriver):');
console.log(`  spawn -> the page's first WebSocket     ${fmt(stats(direct.map((r) => r.firstSocketMs)))} ms`);
console.log('driven start (WebKitWebDriver; process start from /proc, 10 ms resolution):');
console.log(`  -> navigation start                    ${fmt(stats(driven.map((r) => r.navigationStart)))} ms`);
console.log(`  -> DOMContentLoaded                    ${fmt(stats(driven.map((r) => r.domContentLoaded)))} ms`);
console.log(`  -> load event                          ${fmt(stats(driven.map((r) => r.load)))} ms`);
const fcps = driven.map((r) => r.fcp).filter((x) => x != null);
console.log(fcps.length ? `  -> first contentful paint              ${fmt(stats(fcps))} ms` : '  -> first contentful paint              (not reported by this WebKit)');
console.log(`idle memory ${IDLE_MS / 1000} s after the page connected (shell + webview processes, sidecar apart):`);
console.log(`  processes: ${direct[0].mem.shell.processes.join(', ')}`);
console.log(`  RSS sum   ${fmt(stats(direct.map((r) => r.mem.shell.rssKiB / 1024)))} MiB`);
console.log(`  PSS sum   ${fmt(stats(direct.map((r) => r.mem.shell.pssKiB / 1024)))} MiB`);
console.log(`  sidecar (test backend, not ours) RSS ${fmt(stats(direct.map((r) => r.mem.sidecar.rssKiB / 1024)))} MiB`);
