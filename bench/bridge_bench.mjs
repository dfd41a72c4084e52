// Cost of the page's Bridge per request and per event, next to a raw WebSocket in the same run.
//   node bench/bridge_bench.mjs [requests=20000] [events=100000]
// Prints three comparisons: in-process (no socket), one request at a time over a loopback
// WebSocket, and a burst of server-pushed events.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const requireUi = createRequire(path.join(root, 'ui/package.json'));
const requireTesting = createRequire(path.join(root, 'testing/package.json'));
const ts = requireUi('typescript');
const { WebSocketServer, WebSocket } = requireTesting('ws');

const REQUESTS = Number(process.argv[2] ?? 20000);
const EVENTS = Number(process.argv[3] ?? 100000);

// The Bridge is TypeScript with type-only imports: transpile the one file for Node.
async function loadBridge() {
  const source = fs.readFileSync(path.join(root, 'ui/src/lib/protocol/bridge.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: true },
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-bridge-bench-'));
  const file = path.join(dir, 'bridge.mjs');
  fs.writeFileSync(file, outputText);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const now = () => Number(process.hrtime.bigint()) / 1e3; // microseconds
const fmt = (us) => `${us.toFixed(2).padStart(8)} us`;

let report = function (title, raw, bridged, unit) {
  console.log(`${title}`);
  console.log(`  raw       ${fmt(raw)} per ${unit}`);
  console.log(`  Bridge    ${fmt(bridged)} per ${unit}`);
  console.log(`  overhead  ${fmt(bridged - raw)} per ${unit} (${((bridged / raw - 1) * 100).toFixed(1)} %)`);
};

const params = { sessionId: 'session-1', message: 'hello world', attachments: [] };

async function inProcess(Bridge) {
  const channel = { channel: 'chat.send' };
  // Raw: build the frame text and parse the answer, matching by a plain map.
  const pending = new Map();
  let n = 0;
  let t0 = now();
  for (let i = 0; i < REQUESTS; i++) {
    const id = `r_${++n}`;
    const p = new Promise((resolve) => pending.set(id, resolve));
    const text = JSON.stringify({ kind: 'request', id, channel: channel.channel, params });
    const frame = JSON.parse(text);
    queueMicrotask(() => {
      const answer = JSON.parse(JSON.stringify({ kind: 'response', id: frame.id, result: frame.params }));
      pending.get(answer.id)(answer.result);
      pending.delete(answer.id);
    });
    await p;
  }
  const raw = (now() - t0) / REQUESTS;

  const bridge = new Bridge();
  bridge.attach((text) => {
    const frame = JSON.parse(text);
    queueMicrotask(() => bridge.handleIncoming(JSON.parse(JSON.stringify({ kind: 'response', id: frame.id, result: frame.params }))));
  });
  t0 = now();
  for (let i = 0; i < REQUESTS; i++) await bridge.invoke(channel, params);
  const bridged = (now() - t0) / REQUESTS;
  bridge.detach();
  report(`in-process request round trip (${REQUESTS} requests, JSON both ways, no socket)`, raw, bridged, 'request');

  const eventText = JSON.stringify({ kind: 'event', channel: 'chat.onDelta', data: { op: 'append_text', text: 'x'.repeat(40) } });
  let seen = 0;
  const onRaw = (data) => { if (data) seen++; };
  t0 = now();
  for (let i = 0; i < EVENTS; i++) {
    const f = JSON.parse(eventText);
    if (f.kind === 'event' && f.channel === 'chat.onDelta') onRaw(f.data);
  }
  const rawEv = (now() - t0) / EVENTS;
  bridge.on({ channel: 'chat.onDelta' }, (data) => { if (data) seen++; });
  t0 = now();
  for (let i = 0; i < EVENTS; i++) bridge.handleIncoming(JSON.parse(eventText));
  const bridgedEv = (now() - t0) / EVENTS;
  report(`in-process event dispatch (${EVENTS} events, parse included)`, rawEv, bridgedEv, 'event');
  if (seen !== 2 * EVENTS) throw new Error('events lost');
}

// Echo server: answers every request with its params, pushes `count` events on {"kind":"burst"}.
async function startServer() {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => wss.once('listening', r));
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      const frame = JSON.parse(data.toString());
      if (frame.kind === 'request') ws.send(JSON.stringify({ kind: 'response', id: frame.id, result: frame.params }));
      else if (frame.kind === 'burst') {
        const text = JSON.stringify({ kind: 'event', channel: 'chat.onDelta', data: { op: 'append_text', text: 'x'.repeat(40) } });
        for (let i = 0; i < frame.count; i++) ws.send(text);
        ws.send(JSON.stringify({ kind: 'event', channel: 'bench.end', data: null }));
      }
    });
  });
  return { url: `ws://127.0.0.1:${wss.address().port}`, close: () => new Promise((r) => wss.close(r)) };
}

async function connect(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  return ws;
}

async function overSocket(Bridge, server) {
  const count = Math.min(REQUESTS, 5000);
  // Raw WebSocket: numbered frames, answers matched by id.
  const rawWs = await connect(server.url);
  const pending = new Map();
  let rawEvents = 0;
  let rawEnd = null;
  rawWs.on('message', (data) => {
    const f = JSON.parse(data.toString());
    if (f.kind === 'response') { pending.get(f.id)?.(f.result); pending.delete(f.id); }
    else if (f.kind === 'event') { if (f.channel === 'bench.end') rawEnd?.(); else rawEvents++; }
  });
  let t0 = now();
  for (let i = 0; i < count; i++) {
    const id = `r_${i}`;
    const p = new Promise((resolve) => pending.set(id, resolve));
    rawWs.send(JSON.stringify({ kind: 'request', id, channel: 'chat.send', params }));
    await p;
  }
  const raw = (now() - t0) / count;

  const bridgeWs = await connect(server.url);
  const bridge = new Bridge();
  let bridgeEnd = null;
  let bridgeEvents = 0;
  bridge.attach((text) => bridgeWs.send(text));
  bridgeWs.on('message', (data) => bridge.handleIncoming(JSON.parse(data.toString())));
  bridge.on({ channel: 'chat.onDelta' }, () => { bridgeEvents++; });
  bridge.on({ channel: 'bench.end' }, () => bridgeEnd?.());
  t0 = now();
  for (let i = 0; i < count; i++) await bridge.invoke({ channel: 'chat.send' }, params);
  const bridged = (now() - t0) / count;
  report(`loopback WebSocket, one request at a time (${count} requests)`, raw, bridged, 'request');

  const burst = async (ws, setEnd) => {
    const done = new Promise((r) => setEnd(r));
    const start = now();
    ws.send(JSON.stringify({ kind: 'burst', count: EVENTS }));
    await done;
    return (now() - start) / EVENTS;
  };
  const rawEv = await burst(rawWs, (r) => { rawEnd = r; });
  const bridgedEv = await burst(bridgeWs, (r) => { bridgeEnd = r; });
  report(`loopback WebSocket, burst of ${EVENTS} pushed events (wall time per event)`, rawEv, bridgedEv, 'event');
  if (rawEvents !== EVENTS || bridgeEvents !== EVENTS) throw new Error('events lost');
  bridge.detach();
  rawWs.close();
  bridgeWs.close();
}

const { Bridge } = await loadBridge();
console.log(`Bridge benchmark, node ${process.version}, ${os.cpus()[0]?.model ?? 'cpu'}`);
console.log('Each figure is the median of 5 rounds; every round runs the raw path, then the Bridge.');
const results = new Map();
const realReport = report;
// Collect figures per title instead of printing each round.
report = (title, raw, bridged) => {
  if (!results.has(title)) results.set(title, { raw: [], bridged: [], unit: title.includes('event') ? 'event' : 'request' });
  results.get(title).raw.push(raw);
  results.get(title).bridged.push(bridged);
};
await inProcess(Bridge); // warm-up
results.clear();
const server = await startServer();
await overSocket(Bridge, server); // warm-up
results.clear();
for (let round = 0; round < 5; round++) {
  await inProcess(Bridge);
  await overSocket(Bridge, server);
}
await server.close();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const [title, r] of results) realReport(title, median(r.raw), median(r.bridged), r.unit);
