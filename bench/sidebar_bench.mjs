// The sidebar with many sessions while another session streams, in Chromium against the test backend.
//   node bench/sidebar_bench.mjs [sessions=5000] [folders=20] [rounds=15]
// KOVA_BENCH_PROFILE=file.cpuprofile writes a CPU profile of the typing (open it in Chromium's
// performance panel, or read its self times).
// Prints how often the sidebar rendered while the answer streamed (against the number of deltas),
// and the time from a keystroke in the filter to the committed list, against a plain-JS sidebar that
// filters the same list and writes the same rows in view, in the same page. The keystroke's write
// into the field (the browser's own work when a person types) is timed apart and counted on neither
// side: the plain-JS sidebar has no field to write.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { harnessDir, openHarness } from '../testing/browser/store-harness/session.mjs';

const SESSIONS = Number(process.argv[2] ?? 5000);
const FOLDERS = Number(process.argv[3] ?? 20);
const ROUNDS = Number(process.argv[4] ?? 15);

const sessions = Array.from({ length: SESSIONS }, (_, i) => ({
  sessionId: `s${i}`, cwd: `/work/project-${i % FOLDERS}`, agentType: 'claude', title: `Chat ${i} about topic ${i % 97}`,
  initState: 'ready', updatedAt: new Date(Date.now() - i * 1000).toISOString(),
}));

// Counts the commits in which the sidebar's own functions ran. A function component that ran has a
// new hook list; one that was skipped keeps its old one (its "performed work" flag stays set from
// its last run, so that flag alone would count every commit).
const COUNT_RENDERS = `
  window.__sidebarRenders = 0;
  window.__commits = [];
  const hooksSeen = new WeakMap();
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true, renderers: new Map(), inject() { return 1; }, onScheduleFiberRoot() {}, onCommitFiberUnmount() {}, onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      window.__commits.push(performance.now());
      const stack = [root.current];
      while (stack.length) {
        const f = stack.pop();
        if (typeof f.type === 'function' && (f.type.name === 'Sidebar' || f.type.name === 'GroupList')) {
          const before = hooksSeen.has(f) ? hooksSeen.get(f) : f.alternate ? hooksSeen.get(f.alternate) : undefined;
          if (before !== undefined && before !== f.memoizedState) window.__sidebarRenders++;
          hooksSeen.set(f, f.memoizedState);
          if (f.alternate) hooksSeen.set(f.alternate, f.memoizedState);
        }
        if (f.child) stack.push(f.child);
        if (f.sibling) stack.push(f.sibling);
      }
    },
  };`;

function serveIsolated(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://127.0.0.1').pathname;
    const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(decodeURIComponent(name)));
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return res.writeHead(404).end();
    res.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cross-origin-opener-policy': 'same-origin',
      'cross-origin-embedder-policy': 'require-corp',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

let isolated = null;
const s = await openHarness({
  script: { config: { enabledAgents: ['claude'] }, sessions, agent: { reply: 'x'.repeat(3000), chunkSize: 6, intervalMs: 4 } },
  storage: { 'kova-chat-tabs': JSON.stringify({ '/work/project-0': ['s0'] }), 'kova-active-session-id': 's0' },
});
try {
  await s.page.addInitScript(COUNT_RENDERS);
  // The same page again, cross-origin isolated, so its clock counts in microseconds rather than in
  // Chromium's coarse 0.1 ms steps, which are a large part of a keystroke here.
  isolated = await serveIsolated(await harnessDir());
  await s.page.goto(isolated.url);
  await s.page.getByTestId('sidebar-row').first().waitFor({ timeout: 60000 });
  await s.page.waitForFunction(() => !document.querySelector('[data-testid=composer-input]')?.disabled, null, { timeout: 60000 });
  await s.page.waitForTimeout(1000);

  // Streaming.
  const since = s.backend.seq;
  const before = await s.eval(() => window.__sidebarRenders);
  await s.page.getByTestId('composer-input').fill('stream please');
  await s.page.getByTestId('composer-input').press('Enter');
  await s.backend.waitFor({ dir: 'out', kind: 'event', channel: 'chat.onDelta' }, { since, timeoutMs: 10000 });
  await s.page.waitForFunction(() => !window.__storeTest.state().sessions.processingSessions.includes('s0'), null, { timeout: 120000, polling: 100 });
  const deltas = s.backend.frames({ dir: 'out', kind: 'event', channel: 'chat.onDelta', since }).length;
  const renders = (await s.eval(() => window.__sidebarRenders)) - before;
  console.log(`streaming: ${deltas} deltas, ${renders} renders of the sidebar and its list (the turn's start and end change the session's status)`);

  // Filter typing: keystroke to committed list, against two baselines in the same page. The fair
  // one is a plain-JS sidebar without React: it filters and groups the same sessions and writes the
  // rows in view (the same row markup, cloned from the real list) into a fixed pool of elements.
  // Each keystroke is measured right after the same query in the plain-JS sidebar, so both meet the
  // same load. The list's time starts when the field holds the new text and its input event is
  // sent. The older figure, a bare filter-and-group loop that touches no DOM, is printed too.
  const profile = process.env.KOVA_BENCH_PROFILE;
  const cdp = profile ? await s.page.context().newCDPSession(s.page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 50 });
    await cdp.send('Profiler.start');
  }
  const result = await s.page.evaluate(async ({ all, rounds }) => {
    const field = document.querySelector('[data-testid=sidebar-search]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const queries = ['c', 'ch', 'cha', 'chat', 'chat ', 'chat 1', 'chat 12', 'chat 123', 'chat 12', 'chat 1', 'topic', 'topic 4', ''];
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const list = document.querySelector('[data-testid=sidebar-list]');
    const rowTemplate = list.querySelector('[data-testid=sidebar-row]').cloneNode(true);
    const headerTemplate = list.querySelector('[data-testid=sidebar-group] > [role=button]').cloneNode(true);
    // Where the texts stand in the markup, found once.
    const at = (template, selector) => [...template.children].indexOf(template.querySelector(`:scope > ${selector}`));
    const rowTitle = at(rowTemplate, '[data-row-title]');
    const headerName = at(headerTemplate, 'span.truncate');
    const headerCount = at(headerTemplate, '[data-testid=group-count]');

    // The plain-JS sidebar, beside the real one and as large as its list.
    const box = list.getBoundingClientRect();
    const host = document.createElement('div');
    host.style.cssText = `position:fixed;left:${box.right + 8}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow-y:auto`;
    const spacer = document.createElement('div');
    spacer.style.position = 'relative';
    host.appendChild(spacer);
    document.body.appendChild(host);
    const itemHeight = rowTemplate.getBoundingClientRect().height || 32;
    const inView = Math.ceil(box.height / itemHeight) + 12;
    const pool = [];
    for (let i = 0; i < inView; i++) {
      const slot = document.createElement('div');
      slot.style.cssText = `position:absolute;left:0;right:0;height:${itemHeight}px;top:${i * itemHeight}px`;
      spacer.appendChild(slot);
      pool.push({ slot, kind: null, node: null });
    }
    const named = all.map((x) => ({ x, name: x.title.toLowerCase(), t: Date.parse(x.updatedAt) }));
    const now = Date.now();
    const age = (t) => {
      const m = Math.floor((now - t) / 60000);
      return m < 1 ? 'just now' : m < 60 ? `${m}m ago` : m < 1440 ? `${Math.floor(m / 60)}h ago` : `${Math.floor(m / 1440)}d ago`;
    };
    const put = (p, kind) => {
      if (p.kind === kind) return p.node;
      p.node?.remove();
      p.node = (kind === 'row' ? rowTemplate : headerTemplate).cloneNode(true);
      p.kind = kind;
      p.slot.appendChild(p.node);
      return p.node;
    };
    const show = (needle) => {
      const groups = new Map();
      for (const e of named) {
        if (needle && !e.name.includes(needle)) continue;
        let g = groups.get(e.x.cwd);
        if (!g) groups.set(e.x.cwd, (g = []));
        g.push(e);
      }
      const ordered = [...groups].sort((a, b) => b[1][0].t - a[1][0].t);
      const items = [];
      let total = 0;
      for (const [cwd, entries] of ordered) {
        const shown = needle ? entries : entries.slice(0, 5);
        total += 1 + shown.length;
        if (items.length >= inView) continue;
        items.push({ cwd, count: entries.length });
        for (const e of shown) items.push({ e });
      }
      spacer.style.height = `${total * itemHeight}px`;
      pool.forEach((p, i) => {
        const item = items[i];
        p.slot.hidden = !item;
        if (!item) return;
        if (item.e) {
          const node = put(p, 'row');
          const title = node.children[rowTitle];
          node.dataset.sessionId = item.e.x.sessionId;
          title.textContent = item.e.x.title;
          title.dataset.tooltip = item.e.x.title;
          node.children[rowTitle + 1].textContent = age(item.e.t);
        } else {
          const node = put(p, 'header');
          const name = node.children[headerName];
          name.textContent = item.cwd.split('/').pop();
          name.dataset.tooltip = item.cwd;
          node.children[headerCount].textContent = String(item.count);
        }
      });
    };
    const bare = (q) => {
      const needle = q.trim().toLowerCase();
      const groups = new Map();
      for (const x of all) {
        if (needle && !x.title.toLowerCase().includes(needle)) continue;
        if (!groups.has(x.cwd)) groups.set(x.cwd, []);
        groups.get(x.cwd).push(x);
      }
      return groups.size;
    };

    const field_ = [];
    const writes = [];
    const react = [];
    const plainDom = [];
    const plain = [];
    let commits = 0;
    let kept = 0;
    for (let round = 0; round < rounds; round++) {
      for (const q of queries) {
        let t0 = performance.now();
        show(q.trim().toLowerCase());
        plainDom.push(performance.now() - t0);
        t0 = performance.now();
        kept += bare(q);
        plain.push(performance.now() - t0);
        await frame();

        const before = window.__commits.length;
        const typed = performance.now();
        setValue.call(field, q);
        t0 = performance.now();
        writes.push(t0 - typed);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        while (window.__commits.length === before) await frame();
        field_.push(window.__commits[before] - typed);
        while (list.dataset.filter !== q) await frame();
        // Commits that follow in the next frames (a list measuring itself) belong to this keystroke.
        await frame();
        await frame();
        react.push(window.__commits[window.__commits.length - 1] - t0);
        commits += window.__commits.length - before;
      }
    }
    host.remove();
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    // The first keystroke starts filtering and the last clears it: they change the most rows.
    const ends = (xs) => xs.filter((_, i) => i % queries.length === 0 || i % queries.length === queries.length - 1);
    const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
    const figures = (xs) => ({ mean: mean(xs), median: median(xs), p25: quantile(xs, 0.25), p75: quantile(xs, 0.75), ends: median(ends(xs)) });
    // The ratio of the medians within each round, for how much the figure moves between rounds.
    const perRound = [];
    for (let r = 0; r < rounds; r++) {
      const slice = (xs) => xs.slice(r * queries.length, (r + 1) * queries.length);
      perRound.push(median(slice(react)) / median(slice(plainDom)));
    }
    return {
      field: figures(field_), write: figures(writes), react: figures(react), plainDom: figures(plainDom), plain: figures(plain), commits: commits / react.length, kept,
      perRound: [Math.min(...perRound), median(perRound), Math.max(...perRound)], isolated: crossOriginIsolated, keystrokes: react.length,
    };
  }, { all: sessions, rounds: ROUNDS });
  if (cdp) fs.writeFileSync(profile, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  const { field, write, react, plainDom, plain } = result;
  const ms = (x) => `${x.toFixed(2)} ms`;
  const ratio = (a, b) => `${(a / b).toFixed(1)}x`;
  const spread = (x) => `${x.p25.toFixed(2)}-${x.p75.toFixed(2)}`;
  console.log(`filter typing, keystroke to committed list (${result.keystrokes} keystrokes, ${result.commits.toFixed(2)} commits a keystroke, clock ${result.isolated ? 'fine' : 'coarse: 0.1 ms'}):`);
  console.log(`  median: list ${ms(react.median)}, plain-JS sidebar ${ms(plainDom.median)}: ${ratio(react.median, plainDom.median)} (goal 2x)`);
  console.log(`  spread: middle half list ${spread(react)} ms, plain-JS sidebar ${spread(plainDom)} ms; ratio per round ${result.perRound.map((x) => x.toFixed(1)).join(' / ')} (least / median / most)`);
  console.log(`  mean:   list ${ms(react.mean)}, plain-JS sidebar ${ms(plainDom.mean)}: ${ratio(react.mean, plainDom.mean)}; the field's value write ${ms(write.mean)} (on neither side), its first commit after ${ms(field.mean)}`);
  console.log(`  starting and clearing the filter (median): list ${ms(react.ends)}, plain-JS sidebar ${ms(plainDom.ends)}: ${ratio(react.ends, plainDom.ends)}`);
  console.log(`  against the bare filter-and-group loop without DOM, the earlier baseline: ${ms(plain.mean)} mean, list ${ratio(react.mean, plain.mean)}; ${ms(plain.median)} median, list ${ratio(react.median, plain.median)}`);
} finally {
  await s.close();
  isolated?.close();
}
