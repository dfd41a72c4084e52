// The sidebar with many sessions while another session streams, in Chromium against the test backend.
//   node bench/sidebar_bench.mjs [sessions=5000] [folders=20]
// Prints how often the sidebar rendered while the answer streamed (against the number of deltas),
// and the time from a keystroke in the filter to the committed list, against filtering the same
// list in plain JS in the same page.
import { openHarness } from '../testing/browser/store-harness/session.mjs';

const SESSIONS = Number(process.argv[2] ?? 5000);
const FOLDERS = Number(process.argv[3] ?? 20);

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

const s = await openHarness({
  script: { config: { enabledAgents: ['claude'] }, sessions, agent: { reply: 'x'.repeat(3000), chunkSize: 6, intervalMs: 4 } },
  storage: { 'kova-chat-tabs': JSON.stringify({ '/work/project-0': ['s0'] }), 'kova-active-session-id': 's0' },
});
try {
  await s.page.addInitScript(COUNT_RENDERS);
  await s.page.reload();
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

  // Filter typing: keystroke to committed list, against a plain filter of the same sessions.
  const result = await s.page.evaluate(async (all) => {
    const field = document.querySelector('[data-testid=sidebar-search]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const queries = ['c', 'ch', 'cha', 'chat', 'chat ', 'chat 1', 'chat 12', 'chat 123', 'chat 12', 'chat 1', 'topic', 'topic 4', ''];
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const list = document.querySelector('[data-testid=sidebar-list]');
    let echo = 0;
    let react = 0;
    const rounds = 5;
    for (let round = 0; round < rounds; round++) {
      for (const q of queries) {
        const commits = window.__commits.length;
        const t0 = performance.now();
        setValue.call(field, q);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        while (window.__commits.length === commits) await frame();
        echo += window.__commits[commits] - t0;
        while (list.dataset.filter !== q) await frame();
        react += window.__commits[window.__commits.length - 1] - t0;
      }
    }
    let plain = 0;
    let kept = 0;
    for (let round = 0; round < rounds; round++) {
      for (const q of queries) {
        const t0 = performance.now();
        const needle = q.trim().toLowerCase();
        const groups = new Map();
        for (const x of all) {
          if (needle && !x.title.toLowerCase().includes(needle)) continue;
          if (!groups.has(x.cwd)) groups.set(x.cwd, []);
          groups.get(x.cwd).push(x);
        }
        kept += groups.size;
        plain += performance.now() - t0;
      }
    }
    const n = rounds * queries.length;
    return { echo: echo / n, react: react / n, plain: plain / n, kept };
  }, sessions);
  console.log(`filter typing: the field shows a keystroke after ${result.echo.toFixed(2)} ms, the list follows after ${result.react.toFixed(2)} ms; plain JS filter and grouping ${result.plain.toFixed(2)} ms (list ${(result.react / result.plain).toFixed(1)}x, field ${(result.echo / result.plain).toFixed(1)}x)`);
} finally {
  await s.close();
}
