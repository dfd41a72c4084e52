#!/usr/bin/env node
// The Markdown answers of bench/markdown_cases.mjs in the real app (WebKitGTK under Xvfb, the test
// backend), each in the chat (an answer whose text comes as one delta, its end right after) and in
// the workspace preview (a .md file in the chat's folder, cut to the test backend's 5 MiB), in this
// build and in a baseline build (KOVABOX_BASE_BIN: the commit before the Markdown bounds) in the
// same run, each case in an app of its own. The plain <pre> of the same text in this build is shown
// too: what laying the text out alone holds the page.
//
// WebKit has no long-task observer, so the page times itself: a timer runs every few ms, and the
// longest gap between two of its runs is the longest the main thread was held (a task, or tasks
// back to back, or a layout and paint). The web process's main thread is sampled every ms from
// /proc (its run time), which gives each gap's CPU time: under load a gap also holds time spent
// waiting for a core. Per case and build: the longest gap (wall, and its CPU), the longest gap in
// CPU time, the gaps over the budget, the longest gap between animation frames, the time until the
// text is drawn (to its end; for an ordinary answer, whether all of its text is on the page and the least share of its headings, items, rows and code blocks drawn as Markdown) and the web process's growth (the least of a few
// samples after, as the engine gives freed memory back in its own time). A baseline run that holds
// the page past CAP_S seconds or grows past CAP_MB is stopped and shown as such. Medians over REPS
// runs of this build (BASE_REPS of the baseline). Prints figures; asserts nothing.
//   KOVABOX_BIN=build/kovabox KOVABOX_BASE_BIN=../base/build/kovabox \
//     unshare --net bash -c 'ip link set lo up && node bench/markdown_bounds_app_bench.mjs [name fragment] [chat|preview]'
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, pidsWithMarker, until } from '../testing/lib/index.js';
import { casesNamed, ordinaryCounts } from './markdown_cases.mjs';

const CASES = casesNamed(process.argv[2]);
const PLACES = ['chat', 'preview'].filter((p) => !process.argv[3] || p === process.argv[3]);
const REPS = Number(process.env.REPS ?? 3);
const BASE_REPS = Number(process.env.BASE_REPS ?? 1);
const CAP_S = Number(process.env.CAP_S ?? 30);
const CAP_MB = Number(process.env.CAP_MB ?? 2048);
// A block longer than this drops frames where an input waits past a response the user sees as
// immediate: the long-task threshold (an input answered within 100 ms, two to three frames at 60 Hz).
const BUDGET_MS = Number(process.env.BUDGET_MS ?? 50);
const BUILDS = [['new', process.env.KOVABOX_BIN], ['old', process.env.KOVABOX_BASE_BIN]].filter(([, bin]) => bin);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const rssOf = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
};

// The page's probe: the longest gap between runs of a timer (and where it began, on the clock that
// Date and performance.timeOrigin share), the gaps over the budget, the longest gap between frames.
const PROBE = `
  const m = (window.__benchProbe = { on: false });
  m.start = () => {
    Object.assign(m, { on: true, gap: 0, gapAt: 0, gaps: [], over: 0, frame: 0, ticks: 0, t0: performance.now() });
    let last = m.t0;
    const tick = () => {
      const now = performance.now();
      if (now - last > m.gap) { m.gap = now - last; m.gapAt = last; }
      if (now - last > 8 && m.gaps.length < 20000) m.gaps.push([performance.timeOrigin + last, now - last]);
      if (now - last > ${BUDGET_MS}) m.over++;
      m.ticks++;
      last = now;
      if (m.on) setTimeout(tick, 1);
    };
    setTimeout(tick, 1);
    let lastFrame = m.t0;
    const frame = (now) => {
      m.frame = Math.max(m.frame, now - lastFrame);
      lastFrame = now;
      if (m.on) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  m.stop = () => {
    m.on = false;
    const ms = performance.now() - m.t0;
    return { gap: m.gap, gapFrom: performance.timeOrigin + m.gapAt, gaps: m.gaps, over: m.over, frame: m.frame, ms, tick: ms / Math.max(1, m.ticks) };
  };`;

// One case in one build: a fresh app, its renderer loaded and warmed up by a short answer, then the
// case. Returns the figures, or { capped } when the baseline held the page past the caps.
async function runCase(bin, n, text, place, { withPlain, ordinary }) {
  const app = await launchApp({ bin });
  const { driver, backend } = app;
  try {
    const [webPid] = pidsWithMarker(app.sandbox.marker).filter((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
      } catch {
        return false;
      }
    });
    const settled = async () => {
      let least = Infinity;
      for (let i = 0; i < 5; i++) {
        least = Math.min(least, rssOf(webPid));
        await sleep(600);
      }
      return least;
    };
    const clickText = (css, label) => until(async () => driver.execute(`
      const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(label)}));
      if (!el) return false;
      el.click();
      return true;`), { timeoutMs: 15000, what: `${css} "${label}"` });
    const project = path.join(app.home, 'project');
    fs.mkdirSync(project, { recursive: true });
    const file = `case${n}.md`;
    // The test backend reads files of up to 5 MiB.
    if (place === 'preview') fs.writeFileSync(path.join(project, file), text.slice(0, 5_000_000));
    await clickText('[data-testid=welcome] button', 'New Chat');
    const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(picker, `${project}\uE007`);
    await clickText('[data-testid=agent-selection] button', 'Claude Code');
    const composer = () => until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
      { timeoutMs: 15000, what: 'an enabled composer' });
    // The renderer in and past its first uses (this build warms its parser up a second after it loads).
    const warm = 'Some **text** with `code` and a [link](https://example.com/).';
    await backend.setAgent({ steps: [{ op: 'start_message', messageId: 'warm', timestamp: Date.now() }, { op: 'append_text', messageId: 'warm', text: warm }, { op: 'complete', messageId: 'warm' }], intervalMs: 0 });
    await driver.sendKeys(await composer(), `warm\uE007`);
    await until(async () => driver.execute("return !!document.querySelector('[data-message-id=warm] .markdown-body strong')"),
      { timeoutMs: 20000, what: 'the renderer' });
    await sleep(2500);
    await driver.execute(PROBE);

    // The main thread's run time, sampled every ms: [time on the page's clock, ns run so far].
    const schedstat = `/proc/${webPid}/task/${webPid}/schedstat`;
    const samples = [];
    const sample = () => samples.push([performance.timeOrigin + performance.now(), Number(fs.readFileSync(schedstat, 'utf8').split(' ')[0])]);
    const runAt = (t) => {
      let lo = 0;
      let hi = samples.length - 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (samples[mid][0] >= t) hi = mid;
        else lo = mid + 1;
      }
      return samples[lo][1];
    };

    // In the chat the answer starts (the send and the empty answer are past when the probe starts),
    // then its text and its end come from here, back to back.
    const m1 = await settled();
    const messageId = `bench_${n}`;
    const messageCss = `[data-message-id="${messageId}"]`;
    let sessionId;
    if (place === 'chat') {
      await backend.setAgent({ steps: [{ op: 'start_message', messageId, timestamp: Date.now() }, { awaitPermission: 'never' }], intervalMs: 0 });
      await driver.sendKeys(await composer(), `${messageId}\uE007`);
      await until(async () => driver.execute(`return !!document.querySelector(${JSON.stringify(messageCss)})`), { timeoutMs: 15000, what: 'the answer started' });
      sessionId = (await backend.state()).sessions[0].sessionId;
      await sleep(500);
    }
    let peak = m1;
    sample();
    const sampler = setInterval(sample, 1);
    const watch = setInterval(() => { peak = Math.max(peak, rssOf(webPid)); }, 50);
    const started = Date.now();
    await driver.execute('window.__benchProbe.start()');
    // The answer or the file, then until it is drawn: the body holds text, and nothing is still
    // being written or drawn (a build that drew a long text in pages: its first page).
    const drawn = (async () => {
      const css = place === 'chat' ? messageCss : '[data-testid=markdown-preview]';
      if (place === 'preview') await clickText(`[data-testid=workspace-panel] [role=treeitem][data-tree-path="${file}"]`, file);
      else {
        await backend.pushEvent('chat.onDelta', { sessionId, delta: { op: 'append_text', messageId, text } });
        await backend.pushEvent('chat.onDelta', { sessionId, delta: { op: 'complete', messageId } });
      }
      for (;;) {
        const at = await driver.run(`async (css) => {
          for (const until = performance.now() + 10000; performance.now() < until;) {
            const body = document.querySelector(css + ' .markdown-body');
            if (body && body.textContent.trim() && !body.closest(css).querySelector('[data-streaming-cursor], [data-drawing]')) return performance.now() - window.__benchProbe.t0;
            await new Promise((r) => requestAnimationFrame(r));
          }
          return null;
        }`, css);
        if (at !== null) return at;
      }
    })().then((ms) => ({ ms }), (error) => ({ error }));
    const capped = await Promise.race([
      drawn.then(() => null),
      (async () => {
        while ((Date.now() - started) / 1000 < CAP_S && peak - m1 < CAP_MB * 1048576) await sleep(100);
        return { seconds: (Date.now() - started) / 1000, growth: peak - m1 };
      })(),
    ]);
    if (capped) {
      clearInterval(sampler);
      clearInterval(watch);
      // Held past the caps: the web process goes, and the app with it.
      try { process.kill(webPid, 'SIGKILL'); } catch { /* gone */ }
      app.driver.sessionId = null;
      return { capped };
    }
    const { ms: drawnMs, error } = await drawn;
    if (error) throw error;
    // Whatever the text starts after it is drawn (highlighting, the rest of a slice) counts too.
    await sleep(1000);
    const probe = await driver.execute('return window.__benchProbe.stop()');
    clearInterval(sampler);
    clearInterval(watch);
    // The CPU time of each gap: the longest wall gap's, and the longest of all (under load the two
    // need not be the same gap).
    const cpuOf = (from, wall) => (runAt(from + wall) - runAt(from)) / 1e6;
    const cpu = cpuOf(probe.gapFrom, probe.gap);
    const cpuMax = Math.max(cpu, ...probe.gaps.map(([from, wall]) => cpuOf(from, wall)));
    // Over the budget in CPU time too, not only stretched by the machine's load.
    const overCpu = probe.gaps.filter(([from, wall]) => wall > BUDGET_MS && cpuOf(from, wall) > BUDGET_MS).length;
    delete probe.gaps;
    const m2 = await settled();
    // An ordinary answer: whether all of its text is on the page (every section's heading, in
    // order, and its last words), and how much of it is drawn as Markdown (headings, items, rows
    // and code blocks; a very long answer is drawn so only near the viewport).
    let whole;
    let markdown;
    if (ordinary) {
      const css = place === 'chat' ? messageCss : '[data-testid=markdown-preview]';
      const want = ordinaryCounts(place === 'preview' ? text.slice(0, 5_000_000) : text);
      const seen = await driver.execute(`const body = document.querySelector(${JSON.stringify(css)} + ' .markdown-body');
        const text = body.textContent;
        let at = 0;
        let inOrder = 0;
        for (let i = 0; i < arguments[0]; i++) {
          const found = text.indexOf('Part ' + i, at);
          if (found < 0) break;
          inOrder++;
          at = found + 1;
        }
        return { inOrder, headings: body.querySelectorAll('h2').length, items: body.querySelectorAll('li').length, rows: body.querySelectorAll('tbody tr').length,
          codeBlocks: body.querySelectorAll('[data-code-block]').length, end: text.trimEnd().endsWith('The end.') };`, [want.headings]);
      whole = seen.end && seen.inOrder === want.headings;
      markdown = Object.entries(want).map(([k, v]) => seen[k] / v).reduce((a, b) => Math.min(a, b));
    }
    const result = { ...probe, cpu, cpuMax, overCpu, drawn: drawnMs, growth: m2 - m1, peak: peak - m1, whole, markdown };
    if (withPlain) {
      // The same text in a plain <pre> over the page: what its layout and paint alone hold the page.
      await driver.execute('window.__benchText = arguments[0]; window.__benchProbe.start()', [text]);
      await driver.run(`async () => {
        const pre = document.createElement('pre');
        pre.style.cssText = 'white-space:pre-wrap;position:absolute;inset:0;overflow:auto;background:white;z-index:1000';
        pre.textContent = window.__benchText;
        window.__benchText = null;
        document.body.appendChild(pre);
        void document.body.offsetHeight;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      }`);
      await sleep(300);
      result.plain = (await driver.execute('return window.__benchProbe.stop()')).gap;
    }
    return result;
  } finally {
    await app.stop();
  }
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const ms = (x) => `${x.toFixed(0)} ms`;
const load = () => os.loadavg()[0].toFixed(1);
console.log(`budget ${BUDGET_MS} ms; medians of ${REPS} runs (baseline: ${BASE_REPS}); caps ${CAP_S} s, ${CAP_MB} MB; load ${load()}`);
console.log('case | where | text | per build: longest block wall (its CPU; each run), longest block in CPU, blocks over budget (wall / also in CPU), longest frame gap, drawn, growth'
  + ' | <pre> longest block | new/old: longest block, growth | held (longest block in CPU within budget)');
for (const [n, [name, text]] of CASES.entries()) {
  for (const place of PLACES) {
    const figures = {};
    for (const [build, bin] of BUILDS) {
      const runs = [];
      for (let r = 0; r < (build === 'new' ? REPS : BASE_REPS); r++) {
        const run = await runCase(bin, n, text, place, { withPlain: build === 'new' && place === 'chat', ordinary: name.includes('ordinary answer') });
        runs.push(run);
        if (run.capped) break;
      }
      const capped = runs.find((r) => r.capped)?.capped;
      const at = (key) => median(runs.map((r) => r[key]));
      figures[build] = capped
        ? { capped, block: capped.seconds * 1000, growth: capped.growth, text: `> ${capped.seconds.toFixed(0)} s held (stopped), growth >= ${mb(capped.growth)}` }
        : {
          block: at('cpuMax'),
          growth: at('growth'),
          plain: runs[0].plain === undefined ? undefined : at('plain'),
          text: `${ms(at('gap'))} (${ms(at('cpu'))} CPU; ${runs.map((r) => r.gap.toFixed(0)).join('/')}), ${ms(at('cpuMax'))} CPU, ${at('over')} / ${at('overCpu')} over,`
            + ` frame gap ${ms(at('frame'))}, drawn ${ms(at('drawn'))}, growth ${mb(at('growth'))}`
            + (runs[0].whole === undefined ? '' : `, whole text on the page: ${runs.every((r) => r.whole) ? 'yes' : 'no'}`)
            + (runs[0].markdown === undefined ? '' : `, drawn as Markdown: ${(100 * Math.min(...runs.map((r) => r.markdown))).toFixed(1)}%`),
        };
    }
    const { new: now, old } = figures;
    const ratio = now && old
      ? ` | ${(now.block / old.block).toFixed(3)}${old.capped ? ' (old stopped)' : ''}, ${old.growth > 1048576 ? (now.growth / old.growth).toFixed(2) : '-'}`
      : '';
    const held = now ? (now.block <= BUDGET_MS ? 'held' : 'over') : '';
    console.log(`${name} | ${place} | ${mb(text.length)} | ${BUILDS.map(([b]) => `${b}: ${figures[b].text}`).join(' | ')}`
      + ` | ${now?.plain === undefined ? '-' : ms(now.plain)}${ratio} | ${held} | load ${load()}`);
  }
}
