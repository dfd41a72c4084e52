// Cost of the application store on the streaming and history paths, next to a plain array append
// in the same run.
//   node bench/store_bench.mjs [messageKB=200] [deltaBytes=100] [historySize=5000]
// 1. One assistant message grows to messageKB through "chat.onDelta" events (Bridge dispatch,
//    reducer, state replacement, one subscriber reading its slice): cost per delta in ten slices
//    of the growth, which must stay flat, against pushing the same fragments onto an array.
// 2. Merging a history page of historySize messages into a loaded list of the same size (some of
//    them streaming, a few failed user messages): mergeHistoryPage alone and the whole store
//    action, against appending historySize items to an array.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(root, 'ui');
const requireUi = createRequire(path.join(ui, 'package.json'));

const MESSAGE_KB = Number(process.argv[2] ?? 200);
const DELTA_BYTES = Number(process.argv[3] ?? 100);
const HISTORY = Number(process.argv[4] ?? 5000);

// The store is TypeScript over several modules: bundle the pieces for Node with the UI's Vite.
async function loadStore() {
  const { build } = await import(pathToFileURL(requireUi.resolve('vite')).href);
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-store-bench-'));
  await build({
    configFile: false,
    root: ui,
    logLevel: 'error',
    build: {
      outDir,
      ssr: true,
      minify: false,
      rollupOptions: {
        input: {
          store: path.join(ui, 'src/store/createAppStore.ts'),
          merge: path.join(ui, 'src/store/historyMerge.ts'),
          bridge: path.join(ui, 'src/lib/protocol/bridge.ts'),
        },
        output: { format: 'es', entryFileNames: '[name].mjs' },
      },
    },
  });
  const load = (name) => import(pathToFileURL(path.join(outDir, `${name}.mjs`)).href);
  try {
    return { ...(await load('store')), ...(await load('merge')), ...(await load('bridge')) };
  } finally {
    fs.rmSync(outDir, { recursive: true, force: true });
  }
}

const nowNs = () => process.hrtime.bigint();
const perOp = (t0, t1, n) => Number(t1 - t0) / n;

function makeStore(mod) {
  const bridge = new mod.Bridge();
  const transport = { onStateChange: () => () => {}, disconnect() {}, getState: () => 'connected' };
  const store = mod.createAppStore({
    bridge,
    transport,
    storage: null,
    toast: { info() {}, warning() {}, error() {} },
    t: (key) => key,
    hasTranslation: () => false,
    openSettings() {},
  });
  return { bridge, store };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One message grown to MESSAGE_KB; returns ns per delta for each tenth of the growth.
function growOnce(mod, fragment, per, slices, storeTimes, arrayTimes) {
  const { bridge, store } = makeStore(mod);
  // A session with earlier turns, as after a history load.
  const earlier = Array.from({ length: 50 }, (_, i) => ({
    id: `old-${i}`, role: i % 2 ? 'assistant' : 'user', content: [{ type: 'text', text: 'x'.repeat(400) }], timestamp: i, isStreaming: false,
  }));
  store.actions.mergeHistoryIntoSession('s1', earlier);
  let seen = 0;
  store.subscribe(() => {
    const list = store.getSnapshot().messages.s1;
    seen += list[list.length - 1].content.length;
  });
  const emit = (delta) => bridge.handleIncoming({ kind: 'event', channel: 'chat.onDelta', data: { sessionId: 's1', delta } });
  emit({ op: 'start_message', messageId: 'a1', timestamp: 1 });
  const parts = [];
  for (let s = 0; s < slices; s++) {
    // Baseline for this slice: the same number of appends onto a plain array.
    let t0 = nowNs();
    for (let i = 0; i < per; i++) parts.push(fragment);
    arrayTimes[s].push(perOp(t0, nowNs(), per));
    t0 = nowNs();
    for (let i = 0; i < per; i++) emit({ op: 'append_text', messageId: 'a1', text: fragment });
    storeTimes[s].push(perOp(t0, nowNs(), per));
  }
  const last = store.getSnapshot().messages.s1.at(-1);
  return { size: last.content[0].text.length, blocks: last.content.length, seen };
}

function streaming(mod) {
  const fragment = 'y'.repeat(DELTA_BYTES);
  const total = Math.ceil((MESSAGE_KB * 1024) / DELTA_BYTES);
  const slices = 10;
  const per = Math.floor(total / slices);
  const runs = 15;
  const storeTimes = Array.from({ length: slices }, () => []);
  const arrayTimes = Array.from({ length: slices }, () => []);
  // Two warm-up growths so the figures are of compiled code.
  growOnce(mod, fragment, per, slices, storeTimes.map(() => []), arrayTimes.map(() => []));
  growOnce(mod, fragment, per, slices, storeTimes.map(() => []), arrayTimes.map(() => []));
  let info = null;
  for (let r = 0; r < runs; r++) info = growOnce(mod, fragment, per, slices, storeTimes, arrayTimes);
  const store_ = storeTimes.map(median);
  const array_ = arrayTimes.map(median);
  console.log(`streaming: ${per * slices} deltas of ${DELTA_BYTES} B into one message (${(info.size / 1024).toFixed(0)} KB at the end, ${info.blocks} block); median of ${runs} runs`);
  console.log('  slice   size at end   store ns/delta   array ns/append');
  for (let s = 0; s < slices; s++) {
    const kb = (((s + 1) * per * DELTA_BYTES) / 1024).toFixed(0).padStart(6);
    console.log(`  ${String(s + 1).padStart(5)}   ${kb} KB      ${store_[s].toFixed(0).padStart(10)}        ${array_[s].toFixed(1).padStart(8)}`);
  }
  const early = median(store_.slice(0, 3));
  const late = median(store_.slice(-3));
  console.log(`  growth: last three tenths ${late.toFixed(0)} ns vs first three ${early.toFixed(0)} ns per delta (x${(late / early).toFixed(2)})`);
}

function history(mod) {
  const message = (id, extra = {}) => ({ id, role: 'assistant', content: [{ type: 'text', text: `message ${id}` }], timestamp: 1, isStreaming: false, ...extra });
  const fetched = Array.from({ length: HISTORY }, (_, i) => message(`m${i}`));
  // Local list: the same messages, the last ten streaming, plus failed user messages.
  const local = fetched.map((m, i) => (i >= HISTORY - 10 ? { ...m, isStreaming: true } : m));
  for (let i = 0; i < 5; i++) local.push({ ...message(`u${i}`, { role: 'user', error: 'send failed' }) });
  const rounds = 50;

  let t0 = nowNs();
  let sink = 0;
  for (let r = 0; r < rounds; r++) {
    const out = [];
    for (let i = 0; i < HISTORY; i++) out.push(fetched[i]);
    sink += out.length;
  }
  const baseline = perOp(t0, nowNs(), rounds) / 1e6;

  t0 = nowNs();
  for (let r = 0; r < rounds; r++) sink += mod.mergeHistoryPage(fetched, local).length;
  const merge = perOp(t0, nowNs(), rounds) / 1e6;

  const { store } = makeStore(mod);
  store.actions.mergeHistoryIntoSession('s1', local);
  t0 = nowNs();
  for (let r = 0; r < rounds; r++) store.actions.mergeHistoryIntoSession('s1', fetched);
  const action = perOp(t0, nowNs(), rounds) / 1e6;

  console.log(`history merge: a page of ${HISTORY} messages into ${local.length} loaded (${rounds} rounds)`);
  console.log(`  array append of ${HISTORY} items   ${baseline.toFixed(3).padStart(8)} ms`);
  console.log(`  mergeHistoryPage                ${merge.toFixed(3).padStart(8)} ms  (x${(merge / baseline).toFixed(1)})`);
  console.log(`  store mergeHistoryIntoSession   ${action.toFixed(3).padStart(8)} ms  (x${(action / baseline).toFixed(1)})`);
  if (sink < 0) console.log(sink);
}

const mod = await loadStore();
streaming(mod);
history(mod);
