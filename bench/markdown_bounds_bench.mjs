#!/usr/bin/env node
// The Markdown answers of bench/markdown_cases.mjs in the chat's message area (Chromium, the chat
// harness: real store, real list, real renderer), each against the same text in a plain <pre> in
// the same run. Chromium's tracing records every task of the page's main thread while a case is
// shown: per case the longest task in wall time and the longest in CPU time (which the machine's
// load does not stretch), the time until the whole page of the text is drawn (a long text is drawn over several
// frames), the main thread's CPU time until then, and the growth of the JS heap (after a
// collection) and of the renderer's resident memory. Prints figures; asserts nothing.
//   unshare --net bash -c 'ip link set lo up && node bench/markdown_bounds_bench.mjs [name fragment]'
import fs from 'node:fs';
import { chatHarnessDir } from '../testing/browser/chat-harness/dir.mjs';
import { openHarness } from '../testing/browser/store-harness/session.mjs';
import { makeWorkspace, openWorkspace } from '../testing/browser/workspace-harness/session.mjs';
import { casesNamed } from './markdown_cases.mjs';

const CASES = casesNamed(process.argv[2]);

const SESSIONS = ['s0', ...CASES.map((_, i) => `c${i}`)].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }));
let s = await openHarness({
  dir: chatHarnessDir,
  viewport: { width: 1280, height: 900 },
  script: { sessions: SESSIONS, answers: [{ channel: 'session.history', noAnswer: true }, { channel: 'session.switch', result: null }] },
  storage: { 'kova-active-session-id': 's0' },
});
let cdp = await s.page.context().newCDPSession(s.page);
// The browser is this process's child; its renderers hang below it (through the zygote).
const browserPid = process.pid;

// Resident memory of this run's renderer processes, in bytes (0 where /proc is not readable).
function rendererRss() {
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

// The page's main-thread tasks while `run` runs: the longest in wall time, the longest in CPU time,
// and their CPU time in all.
async function traced(run) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: ['toplevel'] } });
  const result = await run();
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.end');
  await complete;
  cdp.off('Tracing.dataCollected', collect);
  const main = events.find((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain');
  const tasks = events.filter((e) => e.pid === main?.pid && e.tid === main?.tid && e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask');
  const most = (key) => tasks.reduce((m, t) => Math.max(m, t[key] ?? 0), 0) / 1000;
  return { ...result, longest: most('dur'), longestCpu: most('tdur'), cpu: tasks.reduce((sum, t) => sum + (t.tdur ?? 0), 0) / 1000 };
}

const installHelpers = () => s.eval(() => {
  window.__bench = {};
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Until the second frame after `show` put the text in, and until all of it is drawn.
  window.__bench.time = async (show) => {
    const t0 = performance.now();
    await show();
    void document.body.offsetHeight;
    await frames();
    const elapsed = performance.now() - t0;
    while (document.querySelector('[data-drawing]')) await frames();
    const drawn = performance.now() - t0;
    return { elapsed, drawn, nodes: document.getElementsByTagName('*').length };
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
await installHelpers();
const settle = () => s.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200)))));

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const ms = (x) => `${x.toFixed(0)} ms`;
const baselines = new Map();
const row = (name, text, shown, growth, plain) => console.log(
  `${name} | ${mb(text.length)} | ${ms(shown.longest)} (${ms(shown.longestCpu)}), ${ms(shown.elapsed)}, ${ms(shown.drawn)}, ${ms(shown.cpu)}, ${mb(growth.heap)}, ${mb(growth.rss)}` +
    ` | ${ms(plain.longest)} (${ms(plain.longestCpu)}), ${ms(plain.elapsed)}, ${ms(plain.cpu)}, ${mb(plain.heap)}, ${mb(plain.rss)}` +
    ` | ${(shown.longest / plain.longest).toFixed(2)}, ${(shown.longestCpu / plain.longestCpu).toFixed(2)}, ${(shown.drawn / plain.elapsed).toFixed(2)}`,
);
console.log('case | text | chat or preview: longest task (longest CPU), to 2nd frame, all drawn, main thread CPU, heap +, renderer RSS + | <pre>: longest task (longest CPU), to 2nd frame, main thread CPU, heap +, RSS + | ratios to <pre>: longest task, longest CPU, all drawn to 2nd frame');
for (const [i, [name, text]] of CASES.entries()) {
  await s.eval(([t]) => { window.__bench.text = t; }, [text]);
  const m0 = await memory();
  await settle();
  const plain = await traced(() => s.eval(() => window.__bench.plain(window.__bench.text)));
  const m1 = await memory();
  await s.eval(() => document.getElementById('bench-plain')?.remove());
  const m2 = await memory();
  await settle();
  const chat = await traced(() => s.eval(([sid]) => window.__bench.chat(sid, window.__bench.text), [`c${i}`]));
  await settle();
  const m3 = await memory();
  await s.eval(() => { window.__bench.text = null; window.__storeTest.actions.setActiveSession('s0'); });
  const baseline = { ...plain, heap: m1.heap - m0.heap, rss: m1.rss - m0.rss };
  baselines.set(name, baseline);
  row(name, text, chat, { heap: m3.heap - m2.heap, rss: m3.rss - m2.rss }, baseline);
}
await s.close();

// The documents opened from a folder in the workspace preview (its own harness page).
const PREVIEWS = CASES.filter(([name]) => name.includes('document'));
if (PREVIEWS.length) {
  const folder = makeWorkspace(Object.fromEntries(PREVIEWS.map(([, text], i) => [`doc${i}.md`, text])));
  s = await openWorkspace({ viewport: { width: 1280, height: 900 } });
  cdp = await s.page.context().newCDPSession(s.page);
  await installHelpers();
  await s.setCwd(folder.root);
  for (const [i, [name, text]] of PREVIEWS.entries()) {
    await s.page.locator(`[data-tree-path="doc${i}.md"]`).waitFor();
    const m0 = await memory();
    await settle();
    // Its own drawing, to the end: the first heading, and no slice still to draw.
    const shown = await traced(() => s.eval(([file]) => window.__bench.time(async () => {
      document.querySelector(`[data-tree-path="${file}"]`).click();
      await new Promise((resolve) => {
        const check = () => {
          const body = document.querySelector('[data-testid=markdown-preview] .markdown-body');
          if (body?.textContent.startsWith('Part 0') && !body.querySelector('[data-drawing]')) observer.disconnect(), resolve();
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    }), [`doc${i}.md`]));
    await settle();
    const m1 = await memory();
    row(`${name}, workspace preview`, text, shown, { heap: m1.heap - m0.heap, rss: m1.rss - m0.rss }, baselines.get(name));
  }
  await s.close();
  folder.remove();
}
