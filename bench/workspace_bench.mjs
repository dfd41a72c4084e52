// The workspace area in Chromium against the test backend, on a real folder:
//   node bench/workspace_bench.mjs
// 1. Rendering a root listing of 10,000 entries, and a tree with one folder of 5,000 expanded,
//    against rendering the same rows as plain <div>s (goal: within 2x).
// 2. 100 workspace.onFileChange events with 50 expanded folders: workspace.listDir requests of the
//    refresh (goal: one round of 51).
// 3. 200 preview-tab changes within 1 s: writes of kova-preview-workspaces (goal: one).
// 4. A 15,000-character file highlighted and a 10,000-line diff shown: the longest task while
//    each renders (goal: none over 200 ms); for the file also against highlighting and drawing the
//    whole text in one task in the same page (what the viewer avoids).
// It must run where port 19720 is free (or inside `unshare --net`).
import { makeWorkspace, openWorkspace } from '../testing/browser/workspace-harness/session.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const entry = (rel, isDirectory = false) => ({ name: rel.split('/').pop(), relativePath: rel, path: `/w/${rel}`, isDirectory });

const folders = {};
for (let d = 0; d < 50; d++) folders[`dir${String(d).padStart(2, '0')}/file.ts`] = 'x\n';
const ws = makeWorkspace(folders);
const s = await openWorkspace();
try {
  // 1. Row rendering.
  const root = Array.from({ length: 10000 }, (_, i) => entry(`file${i}.ts`));
  const big = Array.from({ length: 5000 }, (_, i) => entry(`big/f${i}.md`));
  const runs = { tree: [], plain: [], expanded: [], expandedPlain: [] };
  for (let i = 0; i < 7; i++) {
    runs.tree.push(await s.ws((e) => window.__ws.renderTree(e), root));
    runs.plain.push(await s.ws((e) => window.__ws.renderPlain(e), root));
    runs.expanded.push(await s.ws(({ b }) => window.__ws.renderTree([{ name: 'big', relativePath: 'big', path: '/w/big', isDirectory: true }], { big: b }, ['big']), { b: big }));
    runs.expandedPlain.push(await s.ws((e) => window.__ws.renderPlain(e), big));
  }
  const [t, p, e, ep] = [median(runs.tree.slice(2)), median(runs.plain.slice(2)), median(runs.expanded.slice(2)), median(runs.expandedPlain.slice(2))];
  console.log(`root listing of 10,000 rows: tree ${t.toFixed(1)} ms, plain divs ${p.toFixed(1)} ms, ratio ${(t / p).toFixed(2)} (goal <= 2)`);
  console.log(`folder of 5,000 expanded:     tree ${e.toFixed(1)} ms, plain divs ${ep.toFixed(1)} ms, ratio ${(e / ep).toFixed(2)} (goal <= 2)`);

  // 2. Change bursts with 50 expanded folders.
  await s.setCwd(ws.root);
  await s.page.locator('[data-tree-path="dir49"]').waitFor();
  for (let d = 0; d < 50; d++) await s.ws((rel) => window.__ws.toggleDirectory(window.__ws.tree().cwd, rel), `dir${String(d).padStart(2, '0')}`);
  await s.page.locator('[data-tree-path="dir49/file.ts"]').waitFor();
  await sleep(1000);
  const since = s.backend.seq;
  for (let i = 0; i < 100; i++) s.backend.pushEvent('workspace.onFileChange', { cwd: ws.root, path: `${ws.root}/x` });
  await sleep(1500);
  const lists = s.requests('workspace.listDir', since);
  const spread = lists.length ? lists.at(-1).time - lists[0].time : 0;
  console.log(`100 file changes, 50 expanded folders: ${lists.length} listDir requests in ${spread} ms (goal: one round of 51)`);

  // 3. Tab changes and saves.
  const writes = await s.ws(async () => {
    let n = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (k === 'kova-preview-workspaces') n++;
      return set.call(this, k, v);
    };
    for (let i = 0; i < 200; i++) {
      window.__ws.openTab({ title: `t${i % 15}.ts`, path: `/w/t${i % 15}.ts`, contentType: 'code', content: `v${i}`, language: 'typescript' });
      await new Promise((r) => setTimeout(r, 4));
    }
    await new Promise((r) => setTimeout(r, 1200));
    Storage.prototype.setItem = set;
    return n;
  });
  console.log(`200 preview-tab changes within 1 s: ${writes} write(s) of kova-preview-workspaces (goal: 1)`);

  // 4. Long tasks while a large file and a large diff render.
  const longest = (content, contentType, marker) =>
    s.ws(async ({ content, contentType, marker }) => {
      const tasks = [];
      const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((x) => x.duration)));
      observer.observe({ type: 'longtask', buffered: false });
      window.__ws.closeAll();
      await new Promise((r) => setTimeout(r, 300));
      const t0 = performance.now();
      window.__ws.openTab({ title: marker, path: `/w/${marker}`, contentType, content, language: contentType === 'code' ? 'typescript' : 'diff' });
      for (;;) {
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        if (document.querySelector(contentType === 'code' ? '[data-testid="code-viewer"] [data-highlight="done"]' : '[data-diff-type]')) break;
        if (performance.now() - t0 > 20000) break;
      }
      await new Promise((r) => setTimeout(r, 300));
      observer.disconnect();
      return { shown: performance.now() - t0 - 300, longest: Math.max(0, ...tasks) };
    }, { content, contentType, marker });
  const line = 'export const value = compute(alpha, beta) + 1 // note\n';
  const code = line.repeat(Math.ceil(15000 / line.length)).slice(0, 15000);
  // Warm the highlighter's chunk first, as any earlier file would.
  await longest('const warm = 1\n', 'code', 'warm.ts');
  const c = await longest(code, 'code', 'big.ts');
  const whole = [];
  for (let i = 0; i < 5; i++) whole.push(await s.ws(({ code }) => window.__ws.highlightInOneTask(code, 'typescript'), { code }));
  const w = median(whole);
  console.log(`15,000-character file highlighted: done in ${c.shown.toFixed(0)} ms, longest task ${c.longest.toFixed(0)} ms (goal < 200); ` +
    `the whole text highlighted and drawn in one task ${w.toFixed(0)} ms, ratio ${(c.longest / w).toFixed(2)}`);
  const diffLines = ['diff --git a/x b/x', '--- a/x', '+++ b/x', '@@ -1,5000 +1,5000 @@'];
  for (let i = 0; i < 10000; i++) diffLines.push(i % 3 === 0 ? `+added line ${i}` : i % 3 === 1 ? `-removed line ${i}` : ` context line ${i}`);
  const d = await longest(diffLines.join('\n'), 'diff', 'big.diff');
  console.log(`10,000-line diff shown: in ${d.shown.toFixed(0)} ms, longest task ${d.longest.toFixed(0)} ms (goal < 200)`);
} finally {
  await s.close();
  ws.remove();
}
