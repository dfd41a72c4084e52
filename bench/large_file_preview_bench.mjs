// A log file in the docked preview while it keeps growing, in Chromium against the test backend,
// on a real folder:
//   node bench/large_file_preview_bench.mjs
// A 4.5 MB log and a 50 KB log, each opened from the tree and then given five lines at its end
// (the preview reads the file again when its time changes): the longest task of the page while the
// file opens and while each new line comes in, the large file against the small one in the same
// run (goal: within 3x, and no task over 200 ms).
// It must run where port 19720 is free (or inside `unshare --net`).
import fs from 'node:fs';
import path from 'node:path';
import { makeWorkspace, openWorkspace } from '../testing/browser/workspace-harness/session.mjs';

const logOf = (bytes) => {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = `2026-12-17T10:00:${String(i % 60).padStart(2, '0')}Z INFO worker-${i % 8} handled request ${i} in ${(i * 7) % 300} ms`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n');
};
const files = { 'large.log': logOf(4.5 * 1024 * 1024), 'small.log': logOf(50 * 1024) };
const ws = makeWorkspace(files);
const s = await openWorkspace();

// Runs `act` in the test and gives the longest task of the page until `shown` holds in it.
async function longestTask(act, shown, arg) {
  await s.ws(() => {
    window.__benchTasks = [];
    window.__benchObserver = new PerformanceObserver((list) => window.__benchTasks.push(...list.getEntries().map((x) => x.duration)));
    window.__benchObserver.observe({ type: 'longtask', buffered: false });
  });
  const t0 = Date.now();
  await act();
  await s.page.waitForFunction(shown, arg, { timeout: 120000, polling: 50 });
  const took = Date.now() - t0;
  // A task still running when the condition held ends before this evaluation runs.
  return s.ws(() => new Promise((r) => setTimeout(() => {
    window.__benchObserver.disconnect();
    r(Math.max(0, ...window.__benchTasks));
  }, 100))).then((longest) => ({ longest, took }));
}

try {
  await s.setCwd(ws.root);
  await s.page.locator('[data-tree-path="large.log"]').waitFor();
  const results = {};
  for (const name of ['small.log', 'large.log']) {
    let lines = files[name].split('\n').length;
    const open = await longestTask(() => s.page.locator(`[data-tree-path="${name}"]`).click(), ([n, l]) => {
      const found = [...document.querySelectorAll('[data-testid="code-viewer"] span')].some((e) => e.textContent === `text · ${l} lines`);
      return found && document.querySelector('[data-testid="code-viewer"]').textContent.includes('INFO worker-0') && n;
    }, [name, lines]);
    const appends = [];
    for (let i = 0; i < 5; i++) {
      // The preview notes the file's time on its first check; let a second check pass first.
      await new Promise((r) => setTimeout(r, 1200));
      lines += 1;
      appends.push(await longestTask(async () => fs.appendFileSync(path.join(ws.root, name), `\nappended line ${i}`), ([n, l]) => {
        return [...document.querySelectorAll('[data-testid="code-viewer"] span')].some((e) => e.textContent === `text · ${l} lines`) && n;
      }, [name, lines]));
    }
    results[name] = { open, append: Math.max(...appends.map((a) => a.longest)), appendTook: Math.max(...appends.map((a) => a.took)) };
  }
  const large = results['large.log'];
  const small = results['small.log'];
  const ratio = (a, b) => (a / Math.max(b, 50)).toFixed(2);
  console.log(`open:   4.5 MB longest task ${large.open.longest.toFixed(0)} ms (shown in ${large.open.took} ms), 50 KB ${small.open.longest.toFixed(0)} ms (shown in ${small.open.took} ms), ratio ${ratio(large.open.longest, small.open.longest)} (goal <= 3, none over 200 ms)`);
  console.log(`append: 4.5 MB longest task ${large.append.toFixed(0)} ms (slowest line shown in ${large.appendTook} ms), 50 KB ${small.append.toFixed(0)} ms (slowest in ${small.appendTook} ms), ratio ${ratio(large.append, small.append)} (goal <= 3, none over 200 ms)`);
  console.log('(ratios take 50 ms, the shortest task counted as long, as the floor of the small file)');
} finally {
  await s.close();
  ws.remove();
}
