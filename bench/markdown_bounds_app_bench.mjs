#!/usr/bin/env node
// The Markdown answers of bench/markdown_cases.mjs in the real app (WebKitGTK under Xvfb, the test
// backend): each streamed into one chat as a single delta, and the same text in a plain <pre> in
// the same run as the baseline. WebKit has no long-task observer; the longest task is read from the
// outside instead: the web process's main thread is sampled every millisecond (its run and
// run-queue times from /proc), a stretch in which it ran or waited to run with no gap is one task
// (or a few back to back), and its run time is that task's CPU time, which the machine's load
// does not stretch. The page adds the longest gap between two animation frames (wall time). Per
// case: the longest task's CPU time, the longest frame gap, the time from the send to the answer
// drawn to the end of its page, the main thread's CPU time over all of it, and the growth of the
// web process's resident memory (the least of a few samples, as the engine gives freed memory back
// in its own time). Prints figures; asserts nothing.
//   KOVABOX_BIN=build/kovabox unshare --net bash -c 'ip link set lo up && node bench/markdown_bounds_app_bench.mjs [name fragment]'
import fs from 'node:fs';
import path from 'node:path';
import { launchApp, pidsWithMarker, until } from '../testing/lib/index.js';
import { PAGE_CHARS, casesNamed } from './markdown_cases.mjs';

const CASES = casesNamed(process.argv[2]);

const app = await launchApp();
const { driver, backend } = app;
const webPids = () => pidsWithMarker(app.sandbox.marker).filter((pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
  } catch {
    return false;
  }
});
const webRss = () => webPids().reduce((sum, pid) => {
  try {
    return sum + Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return sum;
  }
}, 0);
const settled = async () => {
  let least = Infinity;
  for (let i = 0; i < 5; i++) {
    least = Math.min(least, webRss());
    await new Promise((r) => setTimeout(r, 600));
  }
  return least;
};

// Samples the main thread of the web process from start() to stop(): the CPU time of its longest
// busy stretch and of all of it, in ms.
function mainThread() {
  const [pid] = webPids();
  const file = `/proc/${pid}/task/${pid}/schedstat`;
  const read = () => {
    const [run, wait] = fs.readFileSync(file, 'utf8').split(' ').map(Number);
    return { run, wait, at: process.hrtime.bigint() };
  };
  let timer = null;
  let first = null;
  let last = null;
  let stretch = 0;
  let longest = 0;
  return {
    start() {
      first = last = read();
      stretch = longest = 0;
      timer = setInterval(() => {
        const now = read();
        const wall = Number(now.at - last.at);
        const ran = now.run - last.run;
        // Busy through the whole interval: it ran or waited for a core all along.
        if (ran + (now.wait - last.wait) >= wall * 0.9) stretch += ran;
        else stretch = ran;
        longest = Math.max(longest, stretch);
        last = now;
      }, 1);
    },
    stop() {
      clearInterval(timer);
      return { task: longest / 1e6, cpu: (read().run - first.run) / 1e6 };
    },
  };
}
const clickText = (css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

const project = path.join(app.home, 'project');
fs.mkdirSync(project, { recursive: true });
// The documents are also opened from the chat's folder in the workspace preview.
const PREVIEWS = CASES.filter(([name]) => name.includes('document')).map(([name, text], i) => ({ name, text, file: `doc${i}.md` }));
for (const { file, text } of PREVIEWS) fs.writeFileSync(path.join(project, file), text);
await clickText('[data-testid=welcome] button', 'New Chat');
const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
await driver.sendKeys(picker, `${project}\uE007`);
await clickText('[data-testid=agent-selection] button', 'Claude Code');
const composer = () => until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
  { timeoutMs: 15000, what: 'an enabled composer' });

// The page's side: the longest gap between two animation frames from start() to stop().
await driver.execute(`
  const m = (window.__benchMonitor = { on: false });
  m.start = () => {
    m.on = true;
    m.frame = 0;
    m.t0 = performance.now();
    let last = m.t0;
    const frame = (now) => {
      m.frame = Math.max(m.frame, now - last);
      last = now;
      if (m.on) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  m.stop = () => {
    m.on = false;
    return { frame: m.frame, ms: performance.now() - m.t0 };
  };
  m.frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);

const main = mainThread();
// What drawing `text` in a plain <pre> costs, with the web process's growth.
async function plainBaseline(text) {
  const m0 = await settled();
  await driver.execute('window.__benchText = arguments[0]', [text]);
  main.start();
  const plain = await driver.run(`async () => {
    const m = window.__benchMonitor;
    m.start();
    const pre = document.createElement('pre');
    pre.id = 'bench-plain';
    pre.style.cssText = 'white-space:pre-wrap;position:absolute;inset:0;overflow:auto;background:white;z-index:1000';
    pre.textContent = window.__benchText;
    window.__benchText = null;
    document.body.appendChild(pre);
    void document.body.offsetHeight;
    await m.frames();
    return m.stop();
  }`);
  await new Promise((r) => setTimeout(r, 100));
  const plainMain = main.stop();
  await driver.execute("document.getElementById('bench-plain').remove()");
  const m1 = await settled();
  return { ...plain, task: plainMain.task, rss: m1 - m0 };
}
// Until the element `css` holds a body of Markdown drawn to the end whose text starts with `start`
// and that has "show more" when `more` says so (null: either).
const drawnIn = (css, start, more = null) => driver.run(`async (css, start, more) => {
  const m = window.__benchMonitor;
  for (;;) {
    const body = document.querySelector(css + ' .markdown-body');
    if (body && !body.closest(css).querySelector('[data-streaming-cursor], [data-drawing]') && body.textContent.startsWith(start)
      && (more === null || !!body.querySelector('.markdown-more') === more)) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  const drawn = performance.now() - m.t0;
  await m.frames();
  return { ...m.stop(), drawn };
}`, css, start, more);
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const ms = (x) => `${x.toFixed(0)} ms`;
console.log('case | text | answer or preview: longest task (CPU), longest frame gap, all drawn, main thread CPU, web RSS + | <pre>: longest task (CPU), longest frame gap, to 2nd frame, web RSS + | ratios to <pre>: longest task, all drawn');
const start = await settled();
let textChars = 0;
const baselines = new Map();
const row = (name, text, shown, shownMain, growth, plain) => console.log(
  `${name} | ${mb(text.length)} | ${ms(shownMain.task)}, ${ms(shown.frame)}, ${ms(shown.drawn)}, ${ms(shownMain.cpu)}, ${mb(growth)}` +
    ` | ${ms(plain.task)}, ${ms(plain.frame)}, ${ms(plain.ms)}, ${mb(plain.rss)}` +
    ` | ${(shownMain.task / plain.task).toFixed(2)}, ${(shown.drawn / plain.ms).toFixed(2)}`,
);
for (const [n, [name, text]] of CASES.entries()) {
  const plain = await plainBaseline(text);
  baselines.set(name, plain);
  const m1 = await settled();
  // One delta holding the whole answer, under an id of its own.
  const messageId = `bench_${n}`;
  await backend.setAgent({ steps: [{ op: 'start_message', messageId, timestamp: Date.now() }, { op: 'append_text', messageId, text }, { op: 'complete', messageId }], intervalMs: 0 });
  const input = await composer();
  await driver.execute('window.__benchMonitor.start()');
  main.start();
  await driver.sendKeys(input, `case ${n}\uE007`);
  const chat = await drawnIn(`[data-message-id="${messageId}"]`, '');
  await new Promise((r) => setTimeout(r, 100));
  const chatMain = main.stop();
  const m2 = await settled();
  textChars += text.length;
  row(name, text, chat, chatMain, m2 - m1, plain);
}
for (const { name, text, file } of PREVIEWS) {
  const m1 = await settled();
  await driver.execute('window.__benchMonitor.start()');
  main.start();
  await clickText(`[data-testid=workspace-panel] [role=treeitem][data-tree-path="${file}"]`, file);
  const preview = await drawnIn('[data-testid=markdown-preview]', 'Part 0', text.length > PAGE_CHARS);
  await new Promise((r) => setTimeout(r, 100));
  const previewMain = main.stop();
  const m2 = await settled();
  row(`${name}, workspace preview`, text, preview, previewMain, m2 - m1, baselines.get(name));
}
const end = await settled();
await app.stop();
console.log(`web process: ${mb(start)} before the answers, ${mb(end)} after them and the previews (+${mb(end - start)} for ${mb(textChars)} of answers, ${((end - start) / textChars).toFixed(1)}x; the <pre> baselines were removed)`);
