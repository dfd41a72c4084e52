#!/usr/bin/env node
// The chat's message area in Chromium against the test backend (the browser tests' chat harness:
// real store, real list). Prints figures with ratios measured in the same run; asserts nothing.
//   unshare --net bash -c 'ip link set lo up && node bench/chat_messages_bench.mjs [history] [streaming] [tools]'
// (all three parts when none is named; NO_TRACE=1 leaves out the trace of the streaming runs)
//
// 1. Streaming: one answer of 100 KB in 20-character deltas, fed to the store as "chat.onDelta"
//    events one task each; main-thread time per delta (event, render, layout) over the first and
//    the last tenth, with and without a 200-line code block early in the answer; long tasks by
//    the clock (the long-task observer) and by main-thread CPU time (a Chromium trace).
// 2. Long history: 5,000 mixed messages; first paint of the list against 50 plain <div>s of the
//    same texts (to the start of the frame after the one that painted them, and to that paint step
//    itself); message nodes in the DOM; how far the top visible message moves when 50 older
//    messages are put in front.
// 3. Tool-heavy turn: 300 tool calls in groups of ten, updated at 50 per second; time per update
//    early and late, and DOM changes inside groups that had already finished.
import { chatHarnessDir } from '../testing/browser/chat-harness/dir.mjs';
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const named = process.argv.slice(2);
const runs = (part) => named.length === 0 || named.includes(part);
const SESSIONS = ['s0', 'warm', 's1', 's2', 's3', 's4', 's5'].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }))

const s = await openHarness({
  dir: chatHarnessDir,
  viewport: { width: 1280, height: 900 },
  script: {
    sessions: SESSIONS,
    // The page keeps what the bench puts in the store: history requests stay unanswered.
    answers: [{ channel: 'session.history', noAnswer: true }, { channel: 'session.switch', result: null }],
  },
  storage: { 'kova-active-session-id': 's0' },
});

// In the page: feeds deltas one task each and times each from the event to a forced layout.
await s.eval(() => {
  // One channel for all deltas: a channel per delta left thousands of dead message ports, whose
  // finalizers ran in one garbage collection of 50-100 ms that the page itself never causes.
  const channel = new MessageChannel();
  let waiting = null;
  channel.port1.onmessage = () => {
    const resolve = waiting;
    waiting = null;
    resolve?.();
  };
  const yieldTask = () => new Promise((resolve) => {
    waiting = resolve;
    channel.port2.postMessage(null);
  });
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.__bench = {
    longTasks: 0,
    // Error events on the window, which the page's crash reporting would take (uncaught exceptions
    // and resize observer loops alike).
    windowErrors: 0,
    // When the elements matching `selector` (and coming into the document from now on) are first
    // painted, on the page's clock: the paint step of the frame that first painted their text
    // (Element Timing; the text's elements are marked as they come in, before a frame can draw them).
    painted(selector) {
      const id = `bench-${(window.__bench.marks = (window.__bench.marks ?? 0) + 1)}`;
      const mark = (target) => {
        const walker = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.trim()) n.parentElement.setAttribute('elementtiming', id);
      };
      const added = new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) {
            const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
            if (!el) continue;
            const inside = el.closest(selector);
            if (inside) mark(inside);
            else for (const target of el.querySelectorAll(selector)) mark(target);
          }
        }
      });
      added.observe(document.body, { subtree: true, childList: true });
      return new Promise((resolve) => {
        const observer = new PerformanceObserver((list) => {
          const times = list.getEntries().filter((e) => e.identifier === id).map((e) => e.paintTime ?? e.renderTime);
          if (!times.length) return;
          observer.disconnect();
          added.disconnect();
          resolve(Math.min(...times));
        });
        observer.observe({ type: 'element' });
      });
    },
    // From switching to the session until the list shows its messages and the next frame starts
    // (`frame`: the first animation frame after the rows came in, which is the frame after the one
    // that painted them where they come in a frame's rendering steps, as here), and until the paint
    // step of the frame that first painted them (`paint`).
    async firstPaint(sessionId) {
      window.__storeTest.actions.setActiveSession('s0');
      await frames();
      await new Promise((r) => setTimeout(r, 300));
      const painted = window.__bench.painted('[data-message-id]');
      const shown = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!document.querySelector('[data-message-id]')) return;
          observer.disconnect();
          resolve(performance.now());
        });
        observer.observe(document.body, { subtree: true, childList: true });
      });
      const t1 = performance.now();
      window.__storeTest.actions.setActiveSession(sessionId);
      await shown;
      await new Promise((r) => requestAnimationFrame(r));
      const frame = performance.now() - t1;
      return { frame, paint: (await painted) - t1 };
    },
    // Deltas handed over before the timing starts (their transfer is one long task of the bench's).
    pending: [],
    async feed(sessionId, deltas = window.__bench.pending, gapMs = 0) {
      const times = [];
      performance.mark('bench-feed-start');
      window.__bench.starts = [];
      for (const delta of deltas) {
        const t0 = performance.now();
        window.__bench.starts.push(t0);
        window.__storeTest.emit('chat.onDelta', { sessionId, delta });
        await Promise.resolve();
        void document.body.offsetHeight;
        await yieldTask();
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
        if (gapMs) await new Promise((r) => setTimeout(r, gapMs));
      }
      performance.mark('bench-feed-end');
      return times;
    },
  };
  window.addEventListener('error', () => {
    window.__bench.windowErrors += 1;
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.duration > 50) window.__bench.longTasks += 1;
  }).observe({ type: 'longtask', buffered: false });
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const tenth = (xs, last) => (last ? xs.slice(Math.floor(xs.length * 0.9)) : xs.slice(0, Math.ceil(xs.length * 0.1)));
const ms = (x) => `${x.toFixed(3)} ms`;

// ---- 2. long history
function mixed(n, start = 0) {
  return Array.from({ length: n }, (_, k) => {
    const i = start + k;
    const base = { id: `m${i}`, timestamp: 1_000_000 + i, isStreaming: false };
    if (i % 2 === 0) return { ...base, role: 'user', content: [{ type: 'text', text: `Question ${i}: ${'why '.repeat(i % 9 + 1)}` }] };
    const content = [{ type: 'text', text: `Answer ${i}.\n\n${'Some **markdown** text with `code`. '.repeat(i % 6 + 1)}` }];
    if (i % 3 === 0) content.push({ type: 'tool_use', id: `t${i}`, name: 'Bash', kind: 'execute', status: 'completed', rawInput: '{"command":"ls"}', inputComplete: true, content: [], locations: [] });
    if (i % 10 === 1) content.push({ type: 'text', text: '```js\nconsole.log(1)\n```' });
    return { ...base, role: 'assistant', content };
  });
}

const HISTORY = 5000;
if (runs('history')) {
  const all = mixed(HISTORY + 50);
  const older = all.slice(0, 50);
  const loaded = all.slice(50);
  await s.eval(([list]) => window.__storeTest.actions.mergeHistoryIntoSession('s2', list), [loaded]);
  const paint = await s.eval(async ([texts]) => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await frames();
    // Baseline: 50 plain <div>s of the same texts, in the same place, until the second animation
    // frame after they came in (the frame after the one that paints them) and until that paint.
    const host = document.querySelector('[data-testid=message-list]').parentElement;
    const painted = window.__bench.painted('[data-plain]');
    const t0 = performance.now();
    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;inset:0;overflow:auto;background:white';
    for (const t of texts) {
      const d = document.createElement('div');
      d.dataset.plain = '';
      d.textContent = t;
      box.appendChild(d);
    }
    host.appendChild(box);
    void box.offsetHeight;
    await frames();
    const plain = { frame: performance.now() - t0, paint: (await painted) - t0 };
    box.remove();
    await frames();
    const list = await window.__bench.firstPaint('s2');
    return { plain, list, nodes: document.querySelectorAll('[data-message-id]').length };
  }, [loaded.slice(-50).map((m) => m.content.map((b) => b.text ?? '').join('\n'))]);
  const { plain, list } = paint;
  console.log(`long history: ${HISTORY} messages`);
  console.log(`  first paint of the list ${ms(list.frame)}, 50 plain divs ${ms(plain.frame)}: ratio ${(list.frame / plain.frame).toFixed(2)} (goal <= 2)`);
  console.log(`    to the paint step of the frame that drew them: list ${ms(list.paint)}, plain divs ${ms(plain.paint)}: ratio ${(list.paint / plain.paint).toFixed(2)}`);
  console.log(`  message nodes in the DOM: ${paint.nodes} of ${HISTORY}`);
  // The same again for another long session, once this page has drawn messages (compiled code and
  // warm caches, but none of these messages drawn before).
  await s.eval(([list]) => window.__storeTest.actions.mergeHistoryIntoSession('s5', list), [mixed(HISTORY, 20_000)]);
  const second = await s.eval(() => window.__bench.firstPaint('s5'));
  console.log(`  first paint of a second long session ${ms(second.frame)}: ratio ${(second.frame / plain.frame).toFixed(2)} to the plain divs (paint steps ${(second.paint / plain.paint).toFixed(2)})`);
  await s.eval(() => window.__bench.firstPaint('s2'));

  const moved = await s.eval(async ([olderList, loadedList]) => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const scroller = document.querySelector('[data-virtuoso-scroller]');
    scroller.scrollTop = scroller.scrollHeight / 2;
    await frames();
    await frames();
    const top = scroller.getBoundingClientRect().top;
    const visible = [...document.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().bottom > top + 1);
    const id = visible.dataset.messageId;
    const before = visible.getBoundingClientRect().top;
    window.__storeTest.actions.mergeHistoryIntoSession('s2', [...olderList, ...loadedList]);
    await frames();
    await frames();
    const after = document.querySelector(`[data-message-id="${id}"]`)?.getBoundingClientRect().top;
    return { id, shift: after === undefined ? Infinity : Math.abs(after - before) };
  }, [older, loaded]);
  console.log(`  50 older messages put in front: top visible message ${moved.id} moved ${moved.shift.toFixed(1)} px (goal < 2)`);
}

// ---- 1. streaming
const TOTAL = 100 * 1024;
const CHUNK = 20;
function answerText(withCode) {
  let text = 'Intro paragraph with **bold** text and `code`.\n\n';
  if (withCode) {
    text += '```ts\n' + Array.from({ length: 200 }, (_, i) => `const value${i} = compute(${i}) // line ${i}`).join('\n') + '\n```\n\n';
  }
  let n = 0;
  while (text.length < TOTAL) {
    n += 1;
    text += n % 5 === 0 ? `- item ${n} with a [link](https://example.com/${n})\n- another item\n\n` : `Paragraph ${n}: ${'lorem ipsum dolor sit amet '.repeat(8)}\n\n`;
  }
  return text.slice(0, TOTAL);
}

// Main-thread tasks of the page over 50 ms of thread CPU time between the feed's marks, from a
// Chromium trace. On a loaded machine a task that waits for a CPU is long by the clock alone; the
// observer counts those too.
// Returns the index of the delta each such task ran in (`starts`: the page's time of each delta).
function cpuLongTasks(trace, starts) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const marks = events.filter((e) => e.name === 'bench-feed-start' || e.name === 'bench-feed-end').sort((a, b) => a.ts - b.ts);
  if (marks.length < 2) return null;
  const { pid, tid } = marks[0];
  const [from, to] = [marks[0].ts, marks[marks.length - 1].ts];
  const pageTime = (ts) => marks[0].args.data.startTime + (ts - from) / 1000;
  return events
    .filter((e) => (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.ph === 'X' && e.pid === pid && e.tid === tid)
    .filter((e) => e.ts >= from && e.ts <= to && (e.tdur ?? 0) > 50_000)
    .map((e) => Math.max(0, starts.findLastIndex((t) => t <= pageTime(e.ts))));
}

async function stream(id, withCode, sessionId, quiet = false) {
  await s.eval(([sid]) => window.__storeTest.actions.setActiveSession(sid), [sessionId])
  await s.eval(() => new Promise((r) => setTimeout(r, 300)));
  const text = answerText(withCode);
  const deltas = [{ op: 'start_message', messageId: id, timestamp: Date.now() }];
  for (let i = 0; i < text.length; i += CHUNK) deltas.push({ op: 'append_text', messageId: id, text: text.slice(i, i + CHUNK) });
  deltas.push({ op: 'complete', messageId: id });
  // Until this bench was changed, the deltas went over in the timed call: its long tasks are
  // counted apart, to print the figure as it was measured then.
  await s.eval(() => { window.__bench.longTasks = 0; });
  await s.eval(([d]) => { window.__bench.pending = d; }, [deltas]);
  const handOver = await s.eval(() => new Promise((r) => setTimeout(() => r(window.__bench.longTasks), 100)));
  await s.eval(() => { window.__bench.longTasks = 0; });
  const browser = s.page.context().browser();
  const tracing = !quiet && !process.env.NO_TRACE;
  if (tracing) await browser.startTracing(s.page, { categories: ['toplevel', 'blink.user_timing'] });
  const times = await s.eval(([sid]) => window.__bench.feed(sid), [sessionId]);
  if (quiet) return;
  const cpuLong = tracing ? cpuLongTasks(await browser.stopTracing(), await s.eval(() => window.__bench.starts)) : null;
  const longTasks = await s.eval(() => new Promise((r) => setTimeout(() => r(window.__bench.longTasks), 100)));
  const body = times.slice(1, -1);
  const start = median(tenth(body, false));
  const end = median(tenth(body, true));
  const worst = Math.max(...body);
  console.log(`streaming ${withCode ? 'with a 200-line code block' : 'plain prose'}: ${body.length} deltas of ${CHUNK} chars`);
  console.log(`  per delta, first tenth ${ms(start)}, last tenth ${ms(end)}: ratio ${(end / start).toFixed(2)} (goal <= 1.5)`);
  console.log(`  slowest delta ${ms(worst)}; long tasks over 50 ms: ${longTasks} (${longTasks + handOver} with the hand-over of the deltas, as measured before)`);
  const where = cpuLong?.length ? ` (in deltas ${cpuLong.join(', ')} of ${deltas.length})` : '';
  console.log(`  tasks over 50 ms of main-thread CPU: ${cpuLong?.length ?? 'no trace'}${where}`);
}

if (runs('streaming')) {
  await stream('a-warm', false, 'warm', true);
  await stream('a-plain', false, 's1');
  await stream('a-code', true, 's3');
}

// ---- 3. tool-heavy turn
if (runs('tools')) {
  await s.eval(() => window.__storeTest.actions.setActiveSession('s4'));
  const id = 'a-tools';
  const setup = [{ op: 'start_message', messageId: id, timestamp: Date.now() }];
  for (let g = 0; g < 30; g++) {
    setup.push({ op: 'append_text', messageId: id, text: `Step ${g}.` });
    for (let k = 0; k < 10; k++) {
      const n = g * 10 + k;
      setup.push({ op: 'add_tool_call', messageId: id, toolCallId: `c${n}`, name: 'Read', kind: 'read', rawInput: JSON.stringify({ file_path: `/p/src/f${n}.ts` }) });
    }
  }
  await s.eval(([d]) => window.__bench.feed('s4', d), [setup]);
  const updates = [];
  for (let n = 0; n < 300; n++) {
    updates.push({ op: 'update_tool_call', messageId: id, toolCallId: `c${n}`, status: 'completed', content: [{ type: 'content', content: { type: 'text', text: `contents of f${n}` } }] });
  }
  // Watch the groups that are finished before the last tenth of the updates starts.
  const times = await s.eval(async ([u]) => {
    const early = await window.__bench.feed('s4', u.slice(0, 270), 20);
    let mutations = 0;
    const groups = [...document.querySelectorAll('[data-tool-group]')].slice(0, 26);
    const observer = new MutationObserver((records) => { mutations += records.length; });
    for (const g of groups) observer.observe(g, { subtree: true, childList: true, attributes: true, characterData: true });
    const late = await window.__bench.feed('s4', u.slice(270), 20);
    observer.disconnect();
    return { early, late, mutations, groups: groups.length };
  }, [updates]);
  const early = median(times.early.slice(0, 30));
  const late = median(times.late);
  console.log('tool-heavy turn: 300 calls in 30 groups, one update each at 50/s');
  console.log(`  per update, first 30 ${ms(early)}, last 30 ${ms(late)}: ratio ${(late / early).toFixed(2)}`);
  console.log(`  DOM changes inside the ${times.groups} finished groups during the last 30 updates: ${times.mutations}`);
}
console.log(`page errors: ${s.errors.length}, error events on the window: ${await s.eval(() => window.__bench.windowErrors)}`);
await s.close();
