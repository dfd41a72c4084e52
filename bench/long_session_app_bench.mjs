#!/usr/bin/env node
// The long session in the real app (WebKitGTK under Xvfb, the test backend): 2,000 answers in
// 30,000 text deltas streamed into one chat, then the session is deleted and the chat closed.
// Prints the web process's resident memory before, at the end of the stream and after closing
// (the least of ten samples a second apart, as the engine gives freed memory back in its own
// time; after closing also for the ten seconds before 30 s and before 60 s), the stream's time and
// the page's main-thread blocks meanwhile and in the 10 s after closing, the growth against the
// session's text, the part of it in anonymous mappings (where the engine's JS and malloc heaps
// live), the JS heap as the engine's own collections report it (the figures are those of the last
// collection it ran before each point) with the heap's blocks that its last full sweep kept, and
// the time the web process took to give the closed session's memory back, from the shell's log (after a stream this long the app has it give the
// stream's garbage back as well, once the stream pauses, so the end-of-stream figure includes that). With KOVABOX_BASELINE_BIN the same runs first for that
// build and the figures are given as a ratio against it. Prints figures; asserts nothing; the
// machine's load average is printed with each figure. Each block over 50 ms is given with its time
// after the page loaded: the engine measures its own memory every 30 s on the page's main thread (by
// reading the process's memory map, some 1,800 entries here), which a block at 30 s, 60 s, ... is.
// Giving memory back drops the engine's compiled code too, so the first work after it (closing the
// session, here) runs on code compiled anew and takes longer than it would otherwise.
//   KOVABOX_BIN=build/kovabox [KOVABOX_BASELINE_BIN=/path/to/main/kovabox] [LONG_SESSION_ROUNDS=2] \
//     unshare --net bash -c 'ip link set lo up && node bench/long_session_app_bench.mjs [answers]'
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, pidsWithMarker, startChat, until } from '../testing/lib/index.js';

// The number of answers may be given on the command line.
const MESSAGES = Number(process.argv[2] ?? 2_000);
const DELTAS_PER_MESSAGE = 15;

// Every answer of the session as deltas of one turn, which then ends with a short answer of its own.
let textChars = 0;
const steps = [];
const delta = (d) => steps.push({ event: { channel: 'chat.onDelta', data: { delta: d } } });
for (let m = 0; m < MESSAGES; m++) {
  const messageId = `long_${m}`;
  delta({ op: 'start_message', messageId, timestamp: Date.now() + m });
  for (let d = 0; d < DELTAS_PER_MESSAGE; d++) {
    const text = d === 0 ? `Answer ${m}: ` : `some **words** and \`code\` ${d} `;
    textChars += text.length;
    delta({ op: 'append_text', messageId, text });
  }
  delta({ op: 'complete', messageId });
}
steps.push({ op: 'append_text', text: 'Done.' });

const load = () => os.loadavg().map((x) => x.toFixed(1)).join('/');

// The engine's log of its collections (JSC_logGC), from the web process's output in the driver log:
// "START M <heap>kb => EdenCollection|FullCollection ... => <live>kb, p=...". The main thread's VM is
// the one with the most collections.
function readLog(logFile) {
  try {
    return fs.readFileSync(logFile, 'utf8');
  } catch {
    return '';
  }
}

function collections(text) {
  const byVm = new Map();
  const re = /\[GC<(0x[0-9a-f]+)>: START M (\d+)kb => (\w+)Collection[\s\S]*?=> (\d+)kb, p=/g;
  for (let m; (m = re.exec(text));) {
    const list = byVm.get(m[1]) ?? [];
    list.push({ heap: Number(m[2]) * 1024, full: m[3] === 'Full', live: Number(m[4]) * 1024 });
    byVm.set(m[1], list);
  }
  return [...byVm.values()].sort((a, b) => b.length - a.length)[0] ?? [];
}

// The engine's full sweeps in the same log: "Full sweep: <before>kb => <after>kb". What stays after
// one is the JS heap's blocks with something live in them; against the live figure it shows how
// scattered the survivors are (a block is kept for one live cell).
function sweeps(text) {
  return [...text.matchAll(/Full sweep: (\d+)kb => (\d+)kb/g)].map((m) => Number(m[2]) * 1024);
}

function anonymousRss(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      let anon = false;
      for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
        const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
        if (head) anon = head[1] === '' || head[1] === '[heap]';
        else if (anon && line.startsWith('Rss:')) total += Number(/(\d+)/.exec(line)[1]) * 1024;
      }
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

async function run(bin) {
  const app = await launchApp({ bin, env: { JSC_logGC: 'true' } });
  const { driver, backend } = app;
  const logFile = path.join(app.sandbox.root, 'driver.log');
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
    let rss = Infinity;
    let anon = Infinity;
    for (let i = 0; i < 10; i++) {
      rss = Math.min(rss, webRss());
      anon = Math.min(anon, anonymousRss(webPids()));
      await new Promise((r) => setTimeout(r, 1000));
    }
    const log = readLog(logFile);
    const gcs = collections(log);
    const last = gcs.at(-1);
    return {
      rss, anon, load: load(),
      live: last?.live ?? NaN,
      kept: sweeps(log).at(-1) ?? NaN,
      peak: Math.max(...gcs.map((g) => g.heap), 0),
      fulls: gcs.filter((g) => g.full).length,
      collections: gcs.length,
    };
  };
  try {
    await backend.setAgent({ steps, intervalMs: 0 });
    const input = await startChat(driver, path.join(app.home, 'project'));
    const before = await settled();

    // The page's main thread while streaming: a timer asking to run every 10 ms, and how late it ran.
    const watchBlocks = () => driver.execute(`const g = window.__benchGaps = { longest: 0, over50: 0, over200: 0, at: [] };
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        const block = now - last - 10;
        if (block > g.longest) g.longest = block;
        if (block > 50 && g.over50++ < 20) g.at.push([now, block]);
        if (block > 200) g.over200++;
        last = now;
        g.timer = setTimeout(tick, 10);
      };
      g.timer = setTimeout(tick, 10);`);
    const blocksSeen = () => driver.execute('const g = window.__benchGaps; clearTimeout(g.timer); return { longest: g.longest, over50: g.over50, over200: g.over200, at: g.at }');
    await watchBlocks();
    const started = Date.now();
    await driver.sendKeys(input, 'go\uE007');
    const { sessionId } = (await backend.waitFor({ dir: 'in', channel: 'chat.send' }, { timeoutMs: 10000 })).frame.params;
    // The list draws the bubbles in view and keeps the latest there: the last answer, complete.
    const last = `Answer ${MESSAGES - 1}: `;
    await until(async () => driver.execute(`const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
      return !!b && b.textContent.startsWith(arguments[0]) && b.textContent.includes(arguments[1]) && !b.querySelector('[data-streaming-cursor]')`,
    [last, `code ${DELTAS_PER_MESSAGE - 1}`]), { timeoutMs: 600000, intervalMs: 1000, what: 'the end of the stream' }).catch(async (e) => {
      // What the page shows instead: the last bubble drawn and where the list stands.
      console.log('  the end of the stream was not seen; the page shows:', JSON.stringify(await driver.execute(`
        const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
        const el = document.querySelector('[data-testid=message-list] [data-virtuoso-scroller]');
        return { last: b ? b.textContent.slice(0, 60) : null, streaming: !!b?.querySelector('[data-streaming-cursor]'), bubbles: document.querySelectorAll('[data-role=assistant]').length,
          scroll: el ? { top: el.scrollTop, height: el.scrollHeight, client: el.clientHeight } : null }`)));
      throw e;
    });
    const streamMs = Date.now() - started;
    const blocks = await blocksSeen();
    const end = await settled();

    // Deleted by the backend, as another window or the sidebar would; the chat's tab goes with it.
    await watchBlocks();
    await backend.pushEvent('session.onDeleted', { sessionId });
    await until(async () => !(await driver.execute(`return [...document.querySelectorAll('[data-role=assistant]')].length`)),
      { timeoutMs: 30000, what: 'the session closed' });
    const closed = Date.now();
    const after = await settled();
    const closingBlocks = await blocksSeen();
    // Later points: the ten seconds before 30 s and before 60 s after closing.
    const settledUntil = async (seconds) => {
      await new Promise((r) => setTimeout(r, Math.max(0, closed + (seconds - 10) * 1000 - Date.now())));
      return settled();
    };
    const after30 = await settledUntil(30);
    const after60 = await settledUntil(60);
    // The shell's line when the web process gave the closed session's memory back (builds that do).
    const releaseMs = [...readLog(logFile).matchAll(/gave back memory its page no longer used in (\d+) ms/g)].map((m) => Number(m[1]));
    return { before, end, after, after30, after60, streamMs, blocks, closingBlocks, releaseMs };
  } finally {
    await app.stop();
  }
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const signed = (bytes) => `${bytes < 0 ? '-' : '+'}${mb(Math.abs(bytes))}`;
function print(label, r) {
  const { before, end, after, after30, after60, blocks } = r;
  const grew = end.rss - before.rss;
  const held = after.rss - before.rss;
  const held30 = after30.rss - before.rss;
  const held60 = after60.rss - before.rss;
  console.log(`  ${label}: streamed and drawn in ${(r.streamMs / 1000).toFixed(0)} s; the page's main thread meanwhile: longest block ${blocks.longest.toFixed(0)} ms, ${blocks.over50} over 50 ms, ${blocks.over200} over 200 ms`);
  const when = (b) => (b.at.length ? `, at ${b.at.map(([t, ms]) => `${(t / 1000).toFixed(1)} s (${ms.toFixed(0)} ms)`).join(', ')} after the page loaded` : '');
  console.log(`    blocks over 50 ms while streaming${when(blocks)}; after closing ${r.closingBlocks.over50}${when(r.closingBlocks)}`);
  console.log(`    web process RSS: before ${mb(before.rss)} [load ${before.load}], end of stream ${mb(end.rss)} (${signed(grew)}, ${(grew / textChars).toFixed(0)}x the text) [load ${end.load}], after closing ${mb(after.rss)} (${signed(held)} held, goal <= 20 MB: ${held <= 20 * 1048576 ? 'met' : 'not met'}) [load ${after.load}]`);
  console.log(`    held after closing, by when: 10 s ${signed(held)}, 30 s ${signed(held30)} [load ${after30.load}], 60 s ${signed(held60)} [load ${after60.load}]`);
  console.log(`    memory given back, each time (after the stream, on closing): ${r.releaseMs.length ? r.releaseMs.map((ms) => `in ${ms} ms`).join(', ') : 'not asked for'}; the page's main thread in the 10 s after closing: longest block ${r.closingBlocks.longest.toFixed(0)} ms`);
  console.log(`    of it anonymous (JS and malloc heaps): before ${mb(before.anon)}, end ${mb(end.anon)} (${signed(end.anon - before.anon)}), after closing ${mb(after.anon)} (${signed(after.anon - before.anon)})`);
  console.log(`    JS heap live after the engine's last collection: before ${mb(before.live)}, end ${mb(end.live)}, after closing ${mb(after.live)} (at 60 s ${mb(after60.live)}); largest heap it collected at ${mb(after60.peak)}; ${after60.collections} collections, ${after60.fulls} full (${after60.fulls - end.fulls} after the stream)`);
  console.log(`    JS heap blocks kept after the engine's last full sweep: end ${mb(end.kept)} for ${mb(end.live)} live, after closing ${mb(after.kept)} for ${mb(after.live)} live`);
  return { grew, held, held30, held60, streamMs: r.streamMs, longest: blocks.longest, closingLongest: r.closingBlocks.longest };
}

console.log(`long session in the app: ${MESSAGES} answers, ${MESSAGES * DELTAS_PER_MESSAGE} deltas, ${mb(textChars)} of text; figures are the least RSS of ten samples a second apart; [load] is the 1/5/15-minute load average`);
// The held figure swings by tens of MB between runs of one build, with where the engine's last full
// collection fell: LONG_SESSION_ROUNDS runs each build that often, taking turns, and compares the means.
const rounds = Math.max(1, Number(process.env.LONG_SESSION_ROUNDS ?? 1));
const baselineBin = process.env.KOVABOX_BASELINE_BIN;
const figures = { baseline: [], candidate: [] };
for (let round = 1; round <= rounds; round++) {
  const tag = rounds > 1 ? ` round ${round}` : '';
  if (baselineBin) figures.baseline.push(print(`baseline (${baselineBin})${tag}`, await run(baselineBin)));
  figures.candidate.push(print(`this build (${process.env.KOVABOX_BIN ?? 'build/kovabox'})${tag}`, await run(undefined)));
}
if (baselineBin) {
  const mean = (list, key) => list.reduce((sum, f) => sum + f[key], 0) / list.length;
  const ratio = (key) => (mean(figures.baseline, key) > 0 ? (mean(figures.candidate, key) / mean(figures.baseline, key)).toFixed(2) : 'n/a');
  console.log(`  against the baseline (means of ${rounds} run(s) each): growth while open ${ratio('grew')}x, held after closing ${ratio('held')}x (at 30 s ${ratio('held30')}x, at 60 s ${ratio('held60')}x), stream time ${ratio('streamMs')}x, longest main-thread block ${ratio('longest')}x (after closing ${ratio('closingLongest')}x)`);
}
