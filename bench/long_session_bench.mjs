#!/usr/bin/env node
// A long session streamed into the chat (Chromium, the chat harness): 2,000 answers in 30,000
// text deltas, one task each, then the session is deleted. Prints the JS heap (after a collection)
// and the renderer's resident memory before, at the end of the stream and after closing, the
// growth against the session's text, and what the stream allocated (the sampling heap profiler,
// collected objects included: the garbage that makes an engine's heap grow) with the functions
// that allocated most. With LONG_SESSION_BASELINE_REPO (a checkout of the build to compare with,
// its ui/node_modules in place) the same runs first on that checkout's page and the allocation is
// given as a ratio against it. Prints figures; asserts nothing.
//   [LONG_SESSION_BASELINE_REPO=/path/to/checkout] unshare --net bash -c 'ip link set lo up && node bench/long_session_bench.mjs [answers]'
import fs from 'node:fs';
import path from 'node:path';
import { chatHarnessDir } from '../testing/browser/chat-harness/dir.mjs';
import { buildHarness } from '../testing/browser/store-harness/build.mjs';
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const MESSAGES = Number(process.argv[2] ?? 2_000);
const DELTAS_PER_MESSAGE = 15;
const SESSIONS = ['s0', 'long'].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }));
// One sample per this many bytes allocated, on average.
const SAMPLING_BYTES = 16 * 1024;

function rssBelow(root) {
  let total = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      let p = Number(pid);
      for (let n = 0; n < 10 && p > 1 && p !== root; n++) p = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))?.[1]);
      if (p === root) total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// The sampled allocation: its total, by the function that allocated it (self) and by every
// function it was allocated under (each counted once per stack).
function allocations(profile) {
  const self = new Map();
  const under = new Map();
  let total = 0;
  const walk = (node, names) => {
    const name = node.callFrame.functionName || '(anonymous)';
    const size = node.selfSize;
    total += size;
    self.set(name, (self.get(name) ?? 0) + size);
    const inner = new Set(names).add(name);
    for (const n of inner) under.set(n, (under.get(n) ?? 0) + size);
    for (const child of node.children) walk(child, inner);
  };
  walk(profile.head, new Set());
  return { total, self, under };
}

async function run(dir) {
  const s = await openHarness({
    dir,
    viewport: { width: 1280, height: 900 },
    script: { sessions: SESSIONS, answers: [{ channel: 'session.history', noAnswer: true }, { channel: 'session.switch', result: null }, { channel: 'session.delete', result: null }] },
    storage: { 'kova-active-session-id': 'long' },
  });
  const cdp = await s.page.context().newCDPSession(s.page);
  async function memory() {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    return { heap: usedSize, heapTotal: totalSize, rss: rssBelow(process.pid), nodes: dom.nodes, listeners: dom.jsEventListeners };
  }
  try {
    const before = await memory();
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.startSampling', { samplingInterval: SAMPLING_BYTES, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    const { chars: textChars, frames } = await s.eval(async ([messages, perMessage]) => {
      const channel = new MessageChannel();
      let waiting = null;
      channel.port1.onmessage = () => waiting?.();
      const yieldTask = () => new Promise((resolve) => {
        waiting = resolve;
        channel.port2.postMessage(null);
      });
      let chars = 0;
      // Frames that had a fragment to show (the store tells its listeners once a frame).
      let frames = 0;
      let fresh = false;
      let counting = true;
      const tick = () => {
        if (fresh) frames++;
        fresh = false;
        if (counting) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const emit = (delta) => {
        fresh = true;
        window.__storeTest.emit('chat.onDelta', { sessionId: 'long', delta });
      };
      for (let m = 0; m < messages; m++) {
        const messageId = `a${m}`;
        emit({ op: 'start_message', messageId, timestamp: 1_000 + m });
        for (let d = 0; d < perMessage; d++) {
          const text = d === 0 ? `Answer ${m}: ` : `some **words** and \`code\` ${d} `;
          chars += text.length;
          emit({ op: 'append_text', messageId, text });
          await yieldTask();
        }
        emit({ op: 'complete', messageId });
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
      counting = false;
      return { chars, frames };
    }, [MESSAGES, DELTAS_PER_MESSAGE]);
    const { profile } = await cdp.send('HeapProfiler.stopSampling');
    const end = await memory();
    await s.eval(() => {
      window.__storeTest.actions.setActiveSession('s0');
      window.__storeTest.emit('session.onDeleted', { sessionId: 'long' });
    });
    await s.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const after = await memory();
    // What the engine still holds only in its own caches and free lists goes back under memory pressure.
    await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
    await s.eval(() => new Promise((r) => setTimeout(r, 500)));
    const pressed = await memory();
    return { textChars, frames, before, end, after, pressed, allocated: allocations(profile) };
  } finally {
    await s.close();
  }
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const top = (map, n) => [...map].sort((a, b) => b[1] - a[1]).slice(0, n).map(([name, size]) => `${name} ${mb(size)}`).join(', ');
// Where a stream's redraws allocate: the streamed bubble's drawing and its parts.
const PARTS = ['TextBlockView', 'Markdown', 'MarkdownGroup', 'MarkdownPiece', 'MarkdownCode', 'inlineParagraph', 'drawParsed', 'putFragments'];

function print(label, r) {
  const { before, end, after, pressed, allocated } = r;
  console.log(`  ${label}:`);
  for (const key of ['heap', 'rss']) {
    const name = key === 'heap' ? 'JS heap' : 'renderer RSS';
    console.log(`    ${name}: before ${mb(before[key])}, end of stream ${mb(end[key])} (+${mb(end[key] - before[key])}, ${((end[key] - before[key]) / r.textChars).toFixed(1)}x the text), after closing ${mb(after[key])} (${mb(after[key] - before[key])} held; goal <= 20 MB)`);
  }
  console.log(`    V8 heap committed: before ${mb(before.heapTotal)}, end ${mb(end.heapTotal)}, after closing ${mb(after.heapTotal)}`);
  console.log(`    DOM nodes: before ${before.nodes}, end ${end.nodes}, after closing ${after.nodes}; listeners: ${before.listeners}, ${end.listeners}, ${after.listeners}`);
  console.log(`    after a memory-pressure signal: renderer RSS ${mb(pressed.rss)} (${mb(pressed.rss - before.rss)} held), JS heap ${mb(pressed.heap)}`);
  console.log(`    allocated while streaming: ${mb(allocated.total)} (${(allocated.total / MESSAGES / 1024).toFixed(1)} KB an answer, ${(allocated.total / MESSAGES / DELTAS_PER_MESSAGE / 1024).toFixed(1)} KB a delta; ${r.frames} frames drew fragments, ${(allocated.total / r.frames / 1024).toFixed(1)} KB a frame)`);
  console.log(`      under: ${PARTS.map((n) => `${n} ${mb(allocated.under.get(n) ?? 0)}`).join(', ')}`);
  console.log(`      most by itself: ${top(allocated.self, 8)}`);
}

// Run from a sibling checkout, the harness is built from that checkout's page and UI.
const baselineRepo = process.env.LONG_SESSION_BASELINE_REPO;
const baselineDir = baselineRepo ? () => buildHarness(path.resolve(baselineRepo, 'testing/browser/chat-harness')) : null;
const baseline = baselineDir ? await run(baselineDir) : null;
const candidate = await run(chatHarnessDir);
console.log(`long session: ${MESSAGES} answers, ${MESSAGES * DELTAS_PER_MESSAGE} deltas, ${mb(candidate.textChars)} of text`);
if (baseline) print(`baseline (${baselineRepo})`, baseline);
print('this tree', candidate);
if (baseline) {
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');
  const under = (r, n) => r.allocated.under.get(n) ?? 0;
  // The number of frames a stream takes swings with the machine's load: a frame's share is the figure to compare.
  console.log(`  against the baseline: allocated a frame ${ratio(candidate.allocated.total / candidate.frames, baseline.allocated.total / baseline.frames)}x (in all ${ratio(candidate.allocated.total, baseline.allocated.total)}x), under Markdown ${ratio(under(candidate, 'Markdown'), under(baseline, 'Markdown'))}x, under MarkdownCode ${ratio(under(candidate, 'MarkdownCode'), under(baseline, 'MarkdownCode'))}x; JS heap at the end ${ratio(candidate.end.heap - candidate.before.heap, baseline.end.heap - baseline.before.heap)}x the growth`);
}
