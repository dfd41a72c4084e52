// Cost of the remote access encryption, each figure next to its baseline measured in the same run.
//   node bench/remote_bench.mjs [envelopes=10000] [requests=5000]
// 1. Sealing and opening 1 KB envelopes in the page's crypto (tweetnacl, blakejs) against
//    libsodium doing the same work.
// 2. One request at a time through the Bridge over a loopback WebSocket: the encrypted direct
//    transport (peer decrypts and encrypts with libsodium) against a plain socket like the local
//    transport's (peer parses and answers). Goal: under 1 ms added per request.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const requireUi = createRequire(path.join(root, 'ui/package.json'));
const requireTesting = createRequire(path.join(root, 'testing/package.json'));
const { WebSocketServer, WebSocket } = requireTesting('ws');
const sodium = requireTesting('libsodium-wrappers');

const ENVELOPES = Number(process.argv[2] ?? 10000);
const REQUESTS = Number(process.argv[3] ?? 5000);
const MASTER = '5a'.repeat(32);

// The page modules are TypeScript with their own imports: bundle them once for Node.
async function loadPageModules() {
  const { rolldown } = await import(pathToFileURL(requireUi.resolve('rolldown')).href);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-remote-bench-'));
  const entry = path.join(dir, 'entry.ts');
  const src = (p) => JSON.stringify(path.join(root, 'ui/src', p));
  fs.writeFileSync(entry, [
    `export { CryptoService } from ${src('features/remote/crypto/cryptoService.ts')}`,
    `export { DirectTransport } from ${src('features/remote/transport/remoteTransport.ts')}`,
    `export { encodeBase64 } from ${src('features/remote/crypto/encoding.ts')}`,
  ].join('\n'));
  try {
    const bundle = await rolldown({ input: entry, platform: 'node', cwd: path.join(root, 'ui'), logLevel: 'silent' });
    const out = path.join(dir, 'page.mjs');
    await bundle.write({ file: out, format: 'esm' });
    // The Bridge is one file with type-only imports.
    const bridgeBundle = await rolldown({ input: path.join(root, bridgeFile()), platform: 'node', logLevel: 'silent' });
    const bridgeOut = path.join(dir, 'bridge.mjs');
    await bridgeBundle.write({ file: bridgeOut, format: 'esm' });
    return { ...(await import(pathToFileURL(out).href)), ...(await import(pathToFileURL(bridgeOut).href)) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function bridgeFile() {
  for (const p of ['ui/src/lib/protocol/bridge.ts', 'ui/src/core/protocol/bridge.ts']) {
    if (fs.existsSync(path.join(root, p))) return p;
  }
  throw new Error('bridge.ts not found');
}

const now = () => Number(process.hrtime.bigint()) / 1e3; // microseconds

function sodiumSeal(key, text) {
  const nonce = sodium.randombytes_buf(24);
  const box = sodium.crypto_secretbox_easy(text, nonce, key);
  const packed = new Uint8Array(24 + box.length);
  packed.set(nonce);
  packed.set(box, 24);
  return JSON.stringify({ t: 'encrypted', c: sodium.to_base64(packed, sodium.base64_variants.ORIGINAL) });
}

function sodiumOpen(key, text) {
  const env = JSON.parse(text);
  const packed = sodium.from_base64(env.c, sodium.base64_variants.ORIGINAL);
  return sodium.to_string(sodium.crypto_secretbox_open_easy(packed.subarray(24), packed.subarray(0, 24), key));
}

async function envelopes(page, peer, sessionKey) {
  const message = { kind: 'event', channel: 'chat.onDelta', data: { text: 'x'.repeat(1024 - 60) } };
  const crypto = new page.CryptoService();
  await crypto.init(MASTER);
  crypto.establishSessionKey(sodium.to_base64(peer.publicKey, sodium.base64_variants.ORIGINAL));
  const text = JSON.stringify(message);
  const run = (fn) => {
    for (let i = 0; i < 500; i++) fn(); // warm-up
    const t0 = now();
    for (let i = 0; i < ENVELOPES; i++) fn();
    return (now() - t0) / ENVELOPES;
  };
  const pageUs = run(() => crypto.decrypt(JSON.parse(JSON.stringify(crypto.encrypt(message)))));
  const sodiumUs = run(() => JSON.parse(sodiumOpen(sessionKey, sodiumSeal(sessionKey, text))));
  console.log(`seal + open of a 1 KB envelope, ${ENVELOPES} times`);
  console.log(`  libsodium   ${sodiumUs.toFixed(2).padStart(8)} us each`);
  console.log(`  page crypto ${pageUs.toFixed(2).padStart(8)} us each`);
  console.log(`  ratio       ${(pageUs / sodiumUs).toFixed(2)} x libsodium`);
}

// A peer answering every request at once: in clear, or decrypting and encrypting with libsodium.
function startPeer(sessionKey) {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      const text = data.toString('utf8');
      if (!sessionKey) {
        const req = JSON.parse(text);
        ws.send(JSON.stringify({ kind: 'response', id: req.id, result: req.params }));
        return;
      }
      const frame = JSON.parse(text);
      if (frame.type === 'heartbeat') return;
      const req = JSON.parse(sodiumOpen(sessionKey, text));
      ws.send(sodiumSeal(sessionKey, JSON.stringify({ kind: 'response', id: req.id, result: req.params })));
    });
  });
  return new Promise((resolve) => wss.on('listening', () => resolve({ wss, port: wss.address().port })));
}

async function timeRequests(bridge) {
  const params = { sessionId: 'session-1', message: 'hello world', attachments: [] };
  const channel = { channel: 'chat.send' };
  for (let i = 0; i < 200; i++) await bridge.invoke(channel, params);
  const t0 = now();
  for (let i = 0; i < REQUESTS; i++) await bridge.invoke(channel, params);
  return (now() - t0) / REQUESTS;
}

async function roundTrips(page, peer, sessionKey) {
  const plain = await startPeer(null);
  const plainBridge = new page.Bridge();
  const ws = new WebSocket(`ws://127.0.0.1:${plain.port}`);
  await new Promise((resolve) => ws.once('open', resolve));
  ws.on('message', (data) => plainBridge.handleIncoming(JSON.parse(data.toString('utf8'))));
  plainBridge.attach((text) => ws.send(text));
  const plainUs = await timeRequests(plainBridge);
  ws.close();

  const secure = await startPeer(sessionKey);
  const secureBridge = new page.Bridge();
  const transport = new page.DirectTransport(
    { endpoint: `ws://127.0.0.1:${secure.port}/remote`, remoteContentPubKey: sodium.to_base64(peer.publicKey, sodium.base64_variants.ORIGINAL), masterSecretHex: MASTER },
    { createSocket: (url) => { const s = new WebSocket(url); s.on('error', () => {}); return s; } },
  );
  transport.onMessage((frame) => secureBridge.handleIncoming(frame));
  const connected = new Promise((resolve) => transport.onStateChange((s) => s === 'connected' && resolve()));
  await transport.connect();
  await connected;
  secureBridge.attach((text) => transport.send(JSON.parse(text)));
  const secureUs = await timeRequests(secureBridge);
  transport.disconnect();

  console.log(`one request at a time through the Bridge over loopback, ${REQUESTS} requests`);
  console.log(`  plain socket       ${plainUs.toFixed(2).padStart(8)} us per request`);
  console.log(`  encrypted direct   ${secureUs.toFixed(2).padStart(8)} us per request`);
  console.log(`  added              ${(secureUs - plainUs).toFixed(2).padStart(8)} us per request (goal: under 1000 us), ratio ${(secureUs / plainUs).toFixed(2)}`);
  plain.wss.close();
  secure.wss.close();
}

await sodium.ready;
const page = await loadPageModules();
const peer = sodium.crypto_box_keypair();
const desktopContent = sodium.crypto_scalarmult_base(sodium.crypto_kdf_derive_from_key(32, 2, 'kovacont', sodium.from_hex(MASTER)));
const sessionKey = sodium.crypto_scalarmult(peer.privateKey, desktopContent);
await envelopes(page, peer, sessionKey);
await roundTrips(page, peer, sessionKey);
process.exit(0);
