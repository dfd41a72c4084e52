#!/usr/bin/env node
// Round trip of a small IPC command in the real webview: invoke('get_desktop_config') from the
// main page, timed in the page. WebKit rounds performance.now() to whole milliseconds, so calls are
// timed in batches of sequential calls and each batch gives one per-call figure. Prints figures;
// asserts nothing.
//   KOVABOX_BIN=build/kovabox node bench/invoke_bench.mjs [calls]     (inside "unshare --net"
//   when something else may use port 19720)
import { launchShellDriven, startDesktop } from '../testing/lib/shell-helpers.js';

if (!process.env.KOVABOX_BIN) {
  console.error('set KOVABOX_BIN to the built kovabox');
  process.exit(2);
}
const batches = Number(process.argv[2] ?? 200);
const PER_BATCH = 25;
const calls = batches * PER_BATCH;
const WARMUP = 100;

const desk = await startDesktop({ watcher: false, power: null });
let app;
try {
  app = await launchShellDriven(desk);
  const r = await app.driver.run(`async (batches, perBatch, warmup) => {
    const k = window.__KOVABOX__;
    for (let i = 0; i < warmup; i++) await k.invoke('get_desktop_config');
    const one = [];
    for (let b = 0; b < batches; b++) {
      const t = performance.now();
      for (let i = 0; i < perBatch; i++) await k.invoke('get_desktop_config');
      one.push((performance.now() - t) / perBatch);
    }
    const calls = batches * perBatch;
    // The same number of calls all in flight at once: the throughput of the channel.
    const t = performance.now();
    await Promise.all(Array.from({ length: calls }, () => k.invoke('get_desktop_config')));
    return { one, parallelMs: performance.now() - t };
  }`, batches, PER_BATCH, WARMUP);
  const s = [...r.one].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
  console.log(`invoke('get_desktop_config') round trip in the main page: ${calls} sequential calls after ${WARMUP} warm-up calls,`);
  console.log(`timed in ${batches} batches of ${PER_BATCH}; per call over the batches:`);
  console.log(`  median ${us(q(0.5))}  p90 ${us(q(0.9))}  p99 ${us(q(0.99))}  min ${us(s[0])}  max ${us(s[s.length - 1])}`);
  console.log(`  (performance.now() resolution in this page: ${us(await app.driver.execute(`let a = performance.now(), b;
    do { b = performance.now(); } while (b === a); return b - a;`))})`);
  console.log(`${calls} calls in flight at once: ${r.parallelMs.toFixed(1)} ms in all, ${(calls / (r.parallelMs / 1000)).toFixed(0)} calls/s`);
} finally {
  if (app) await app.stop();
  await desk.stop();
}
