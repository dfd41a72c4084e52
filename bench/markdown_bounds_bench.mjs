#!/usr/bin/env node
// Pathological Markdown answers in the chat's message area (Chromium, the chat harness: real
// store, real list, real renderer), each against the same text in a plain <pre> in the same run.
// Per case: the longest main-thread task seen by the long-task observer (tasks under 50 ms are not
// reported, so "< 50" is the floor), the time until the second frame after the text came in, the
// time until the whole page of it is drawn (a long text is drawn over several frames), and the
// growth of the JS heap (after a collection) and of the renderer's resident memory.
// Prints figures; asserts nothing.
//   unshare --net bash -c 'ip link set lo up && node bench/markdown_bounds_bench.mjs [name fragment]'
import fs from 'node:fs';
import { chatHarnessDir } from '../testing/browser/chat-harness/dir.mjs';
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const CASES = [
  ['10,000 nested >', `${'>'.repeat(10_000)} end`],
  ['20,000 nested >', `${'>'.repeat(20_000)} end`],
  ['5 MB paragraph', 'lorem ipsum dolor sit amet '.repeat(195_000)],
  ['100 KB of backticks', '`'.repeat(100_000)],
  ['115 KB nested link brackets', `${'['.repeat(57_500)}x${']'.repeat(57_500)}`],
  ['350 KB list', '- item with some words\n'.repeat(15_000)],
  ['5 MB document', Array.from({ length: 20_000 }, (_, i) => `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n`).join('\n').repeat(2).slice(0, 5_000_000)],
];
// The first page of the document alone: what the renderer itself costs for ordinary Markdown.
CASES.push(['first 20 KB of the document', CASES.at(-1)[1].slice(0, 20_000)]);
// What showing a session with one short answer costs by itself.
CASES.push(['a short answer', 'Some **text** with `code` and a [link](https://example.com/).']);
// A name fragment on the command line runs only the cases whose names hold it.
const only = process.argv[2];
if (only) CASES.splice(0, CASES.length, ...CASES.filter(([name]) => name.includes(only)));

const SESSIONS = ['s0', ...CASES.map((_, i) => `c${i}`)].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }));
const s = await openHarness({
  dir: chatHarnessDir,
  viewport: { width: 1280, height: 900 },
  script: { sessions: SESSIONS, answers: [{ channel: 'session.history', noAnswer: true }, { channel: 'session.switch', result: null }] },
  storage: { 'kova-active-session-id': 's0' },
});
const cdp = await s.page.context().newCDPSession(s.page);
// The browser is this process's child; its renderers hang below it (through the zygote).
const browserPid = process.pid;

// Resident memory of this run's renderer processes, in bytes (0 where /proc is not readable).
function rendererRss() {
  if (!browserPid) return 0;
  let total = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes('--type=renderer') || cmd.includes('--extension-process')) continue;
      const stat = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const ppid = Number(/PPid:\s+(\d+)/.exec(stat)?.[1]);
      if (!descendsFrom(ppid)) continue;
      total += Number(/VmRSS:\s+(\d+)/.exec(stat)?.[1] ?? 0) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}
function descendsFrom(pid) {
  for (let p = pid, n = 0; p > 1 && n < 10; n++) {
    if (p === browserPid) return true;
    try {
      p = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))?.[1]);
    } catch {
      return false;
    }
  }
  return false;
}
async function memory() {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return { heap: usedSize, rss: rendererRss() };
}

await s.eval(() => {
  window.__bench = { longest: 0 };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.longest = Math.max(window.__bench.longest, e.duration);
  }).observe({ type: 'longtask', buffered: false });
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Until the second frame after `show` put the text in, then a while for the observer's entries.
  window.__bench.time = async (show) => {
    await frames();
    window.__bench.longest = 0;
    const t0 = performance.now();
    await show();
    void document.body.offsetHeight;
    await frames();
    const elapsed = performance.now() - t0;
    while (document.querySelector('[data-drawing]')) await frames();
    const drawn = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 200));
    return { elapsed, drawn, longest: window.__bench.longest, nodes: document.getElementsByTagName('*').length };
  };
  window.__bench.plain = (text) => window.__bench.time(async () => {
    const pre = document.createElement('pre');
    pre.id = 'bench-plain';
    pre.style.cssText = 'white-space:pre-wrap;position:absolute;inset:0;overflow:auto;background:white';
    pre.textContent = text;
    document.body.appendChild(pre);
  });
  window.__bench.chat = (sessionId, text) => window.__bench.time(async () => {
    window.__storeTest.actions.mergeHistoryIntoSession(sessionId, [{ id: `${sessionId}-m`, role: 'assistant', timestamp: 1, isStreaming: false, content: [{ type: 'text', text }] }]);
    const shown = new Promise((resolve) => {
      const check = () => document.querySelector(`[data-message-id="${sessionId}-m"]`) && (observer.disconnect(), resolve());
      const observer = new MutationObserver(check);
      observer.observe(document.body, { subtree: true, childList: true });
    });
    window.__storeTest.actions.setActiveSession(sessionId);
    await shown;
  });
});

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const task = (x) => (x > 0 ? `${x.toFixed(0)} ms` : '< 50 ms');
console.log('case | text | chat: longest task, to 2nd frame, all drawn, heap +, renderer RSS + | <pre>: longest task, to 2nd frame, heap +, RSS + | ratios to <pre>: longest task, all drawn to 2nd frame');
for (const [i, [name, text]] of CASES.entries()) {
  await s.eval(([t]) => { window.__bench.text = t; }, [text]);
  const m0 = await memory();
  const plain = await s.eval(() => window.__bench.plain(window.__bench.text));
  const m1 = await memory();
  await s.eval(() => document.getElementById('bench-plain')?.remove());
  const m2 = await memory();
  const chat = await s.eval(([sid]) => window.__bench.chat(sid, window.__bench.text), [`c${i}`]);
  const m3 = await memory();
  await s.eval(() => { window.__bench.text = null; window.__storeTest.actions.setActiveSession('s0'); });
  console.log(
    `${name} | ${mb(text.length)} | ${task(chat.longest)}, ${chat.elapsed.toFixed(0)} ms, ${chat.drawn.toFixed(0)} ms, ${mb(m3.heap - m2.heap)}, ${mb(m3.rss - m2.rss)}` +
      ` | ${task(plain.longest)}, ${plain.elapsed.toFixed(0)} ms, ${mb(m1.heap - m0.heap)}, ${mb(m1.rss - m0.rss)}` +
      ` | ${(Math.max(chat.longest, 50) / Math.max(plain.longest, 50)).toFixed(2)}, ${(chat.drawn / plain.elapsed).toFixed(2)}`,
  );
}
await s.close();
