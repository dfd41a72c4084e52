#!/usr/bin/env node
// A long session streamed into the chat (Chromium, the chat harness): 2,000 answers in 30,000
// text deltas, one task each, then the session is deleted. Prints the JS heap (after a collection)
// and the renderer's resident memory before, at the end of the stream and after closing, and the
// growth against the session's text. Prints figures; asserts nothing.
//   unshare --net bash -c 'ip link set lo up && node bench/long_session_bench.mjs'
import fs from 'node:fs';
import { chatHarnessDir } from '../testing/browser/chat-harness/dir.mjs';
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const MESSAGES = 2_000;
const DELTAS_PER_MESSAGE = 15;
const SESSIONS = ['s0', 'long'].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }));
const s = await openHarness({
  dir: chatHarnessDir,
  viewport: { width: 1280, height: 900 },
  script: { sessions: SESSIONS, answers: [{ channel: 'session.history', noAnswer: true }, { channel: 'session.switch', result: null }, { channel: 'session.delete', result: null }] },
  storage: { 'kova-active-session-id': 'long' },
});
const cdp = await s.page.context().newCDPSession(s.page);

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
async function memory() {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  return { heap: usedSize, heapTotal: totalSize, rss: rssBelow(process.pid), nodes: dom.nodes, listeners: dom.jsEventListeners };
}

const before = await memory();
const textChars = await s.eval(async ([messages, perMessage]) => {
  const channel = new MessageChannel();
  let waiting = null;
  channel.port1.onmessage = () => waiting?.();
  const yieldTask = () => new Promise((resolve) => {
    waiting = resolve;
    channel.port2.postMessage(null);
  });
  let chars = 0;
  const emit = (delta) => window.__storeTest.emit('chat.onDelta', { sessionId: 'long', delta });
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
  return chars;
}, [MESSAGES, DELTAS_PER_MESSAGE]);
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
await s.close();

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
console.log(`long session: ${MESSAGES} answers, ${MESSAGES * DELTAS_PER_MESSAGE} deltas, ${mb(textChars)} of text`);
for (const key of ['heap', 'rss']) {
  const label = key === 'heap' ? 'JS heap' : 'renderer RSS';
  console.log(`  ${label}: before ${mb(before[key])}, end of stream ${mb(end[key])} (+${mb(end[key] - before[key])}, ${((end[key] - before[key]) / textChars).toFixed(1)}x the text), after closing ${mb(after[key])} (${mb(after[key] - before[key])} held; goal <= 20 MB)`);
}
console.log(`  V8 heap committed: before ${mb(before.heapTotal)}, end ${mb(end.heapTotal)}, after closing ${mb(after.heapTotal)}`);
console.log(`  DOM nodes: before ${before.nodes}, end ${end.nodes}, after closing ${after.nodes}; listeners: ${before.listeners}, ${end.listeners}, ${after.listeners}`);
console.log(`  after a memory-pressure signal: renderer RSS ${mb(pressed.rss)} (${mb(pressed.rss - before.rss)} held), JS heap ${mb(pressed.heap)}`);
