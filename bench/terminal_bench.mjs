// Terminal output on the page: the page's path (frame text -> JSON -> Bridge -> the terminal
// view's emulator) against xterm.js alone writing the same bytes in the same page, and the same
// output end to end from the test backend over the WebSocket.
//   unshare --net bash -c 'ip link set lo up && node bench/terminal_bench.mjs [MB=5] [chunkKB=4] [runs=3]'
// (the harness takes the sidecar port 19720). Chromium, headless.
// Each figure is the time from the start until the end marker is on screen. Goal: the page's path
// within 2 x xterm.js alone. The end-to-end figure adds the delivery of the frames by the test
// backend and Chromium's WebSocket, printed beside it (the same frames to no terminal).
// Last, a hidden terminal (another folder) gets the same flood while the panel changes height:
// it sends no resize until it is shown again (it does not refit while hidden).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const MB = Number(process.argv[2] ?? 5);
const CHUNK_KB = Number(process.argv[3] ?? 4);
const RUNS = Number(process.argv[4] ?? 3);
const CHUNK = CHUNK_KB * 1024;
const COUNT = Math.round((MB * 1024 * 1024) / CHUNK);

function chunkText() {
  let text = '';
  for (let i = 0; text.length < CHUNK; i++) text += `\x1b[3${i % 8}mline ${i}\x1b[0m ${'abcdefghij'.repeat(6)}\r\n`;
  return text.slice(0, CHUNK - 2) + '\r\n';
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const folderA = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-bench-a-'));
const folderB = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-bench-b-'));
const s = await openHarness({ viewport: { width: 1200, height: 900 } });
const page = s.page;
const onScreen = (selector, marker) =>
  page.waitForFunction(([sel, m]) => document.querySelector(sel)?.textContent?.includes(m), [selector, marker], {
    polling: 'raf',
    timeout: 120000,
  });

try {
  await s.eval((cwd) => window.__terminalTest.mount(cwd), folderA);
  await s.eval(() => window.__terminalTest.toggle());
  await s.waitState(() => window.__terminalTest.state().terminals.length === 1);
  const id = await s.eval(() => window.__terminalTest.state().terminals[0].terminalId);
  const viewRows = `[data-terminal-id="${id}"] .xterm-rows`;
  await onScreen(viewRows, '$');
  const text = chunkText();
  const size = await s.eval((tid) => {
    const r = document.querySelector(`[data-terminal-id="${tid}"]`).getBoundingClientRect();
    return { width: r.width, height: r.height };
  }, id);
  // The bare emulator: same size, same font size and scrollback, beside the panel.
  await s.eval(({ width, height }) => {
    const host = document.createElement('div');
    host.id = 'bare';
    Object.assign(host.style, { position: 'fixed', left: '0', top: '0', width: `${width}px`, height: `${height}px` });
    document.body.appendChild(host);
    window.__bare = new window.__terminalTest.Terminal({ fontSize: 13, scrollback: 5000 });
    window.__bare.open(host);
  }, size);
  // The frames as the backend sends them, kept in the page before the clock starts.
  await s.eval(([chunk, count, tid]) => {
    const frame = JSON.stringify({ kind: 'event', channel: 'terminal.onOutput', data: { terminalId: tid, data: chunk } });
    window.__frames = Array.from({ length: count }, () => frame);
  }, [text, COUNT, id]);

  const rows = { page: [], bare: [], e2e: [], delivery: [] };
  for (let run = 1; run <= RUNS; run++) {
    const marker = `END-${run}-${Date.now()}`;
    let t0 = performance.now();
    await s.eval((m) => {
      window.__terminalTest.feed(window.__frames);
      window.__terminalTest.feed([JSON.stringify({ kind: 'event', channel: 'terminal.onOutput', data: { terminalId: window.__terminalTest.state().terminals[0].terminalId, data: `\r\n${m}\r\n` } })]);
    }, marker);
    await onScreen(viewRows, marker);
    rows.page.push(performance.now() - t0);

    t0 = performance.now();
    await s.eval(([chunk, count, m]) => {
      for (let i = 0; i < count; i++) window.__bare.write(chunk);
      window.__bare.write(`\r\nBARE-${m}\r\n`);
    }, [text, COUNT, marker]);
    await onScreen('#bare .xterm-rows', `BARE-${marker}`);
    rows.bare.push(performance.now() - t0);

    // End to end from the test backend, and the delivery of the same frames to no terminal.
    const e2eMarker = `E2E-${marker}`;
    t0 = performance.now();
    s.backend.applyScript({ terminalOutput: { terminalId: id, chunks: { count: COUNT, size: CHUNK, fill: text, last: `\r\n${e2eMarker}\r\n` } } });
    await onScreen(viewRows, e2eMarker);
    rows.e2e.push(performance.now() - t0);

    await s.eval(() => window.__terminalTest.outputArrivals.splice(0, 3, 0, 0, 0));
    t0 = performance.now();
    s.backend.applyScript({ terminalOutput: { terminalId: 'nobody', chunks: { count: COUNT, size: CHUNK, fill: text } } });
    await page.waitForFunction((n) => window.__terminalTest.outputArrivals[0] >= n, COUNT, { polling: 'raf', timeout: 120000 });
    rows.delivery.push(performance.now() - t0);

    const [p, b, e, d] = [rows.page, rows.bare, rows.e2e, rows.delivery].map((l) => l.at(-1).toFixed(0));
    console.log(`run ${run}: page path ${p} ms, xterm.js alone ${b} ms, ratio ${(rows.page.at(-1) / rows.bare.at(-1)).toFixed(2)}; ` +
      `end to end ${e} ms (delivery alone ${d} ms)`);
  }
  const ratio = median(rows.page) / median(rows.bare);
  console.log(`${MB} MB in ${COUNT} x ${CHUNK_KB} KB, medians: page path ${median(rows.page).toFixed(0)} ms, ` +
    `xterm.js alone ${median(rows.bare).toFixed(0)} ms, ratio ${ratio.toFixed(2)} (goal: within 2); ` +
    `end to end ${median(rows.e2e).toFixed(0)} ms, delivery alone ${median(rows.delivery).toFixed(0)} ms`);

  // A hidden terminal: another folder's, flooded while the panel changes height.
  await s.eval((cwd) => window.__terminalTest.setCwd(cwd), folderB);
  await s.eval(() => window.__terminalTest.toggle());
  await s.waitState(() => window.__terminalTest.state().terminals.length === 2);
  await new Promise((r) => setTimeout(r, 500));
  const since = s.backend.seq;
  const marker = `HIDDEN-${Date.now()}`;
  s.backend.applyScript({ terminalOutput: { terminalId: id, chunks: { count: COUNT, size: CHUNK, fill: text, last: `\r\n${marker}\r\n` } } });
  for (const h of [200, 300, 400]) {
    await s.eval((height) => window.__terminalTest.setHeight(height), h);
    await new Promise((r) => setTimeout(r, 150));
  }
  const whileHidden = s.backend.frames({ dir: 'in', kind: 'request', channel: 'terminal.resize', since }).map((f) => f.frame.params.terminalId);
  const t0 = performance.now();
  await s.eval((cwd) => window.__terminalTest.setCwd(cwd), folderA);
  await onScreen(viewRows, marker);
  console.log(`hidden terminal: resizes while the panel changed height: ${whileHidden.filter((t) => t === id).length} from the hidden terminal, ` +
    `${whileHidden.filter((t) => t !== id).length} from the shown one; its flood on screen ${(performance.now() - t0).toFixed(0)} ms after it was shown`);
} finally {
  await s.close();
  for (const dir of [folderA, folderB]) fs.rmSync(dir, { recursive: true, force: true });
}
