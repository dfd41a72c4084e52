// A remote sidecar and a relay for tests, on 127.0.0.1, with libsodium as the crypto: an
// implementation independent of the pages'. Behind the encryption a test backend answers.
//
//   const remote = await startFakeRemoteSidecar({ pairingToken: 'tok' });
//   remote.invite('tailscale')          -> PairingInfo for the direct route
//   const relay = await startFakeRelay(); await remote.attachToRelay(relay.url);
//   remote.invite('relay', relay.url)   -> PairingInfo for the relay route
import http from 'node:http';
import sodium from 'libsodium-wrappers';
import WebSocket, { WebSocketServer } from 'ws';
import { startBackend } from '../fake-sidecar/index.js';

const B64 = () => sodium.base64_variants.ORIGINAL;
const b64 = (bytes) => sodium.to_base64(bytes, B64());
const unb64 = (text) => sodium.from_base64(text, B64());

export function seal(key, text) {
  const nonce = sodium.randombytes_buf(24);
  const box = sodium.crypto_secretbox_easy(text, nonce, key);
  const packed = new Uint8Array(24 + box.length);
  packed.set(nonce);
  packed.set(box, 24);
  return JSON.stringify({ t: 'encrypted', c: b64(packed) });
}

export function unseal(key, envelope) {
  const packed = unb64(envelope.c);
  return sodium.to_string(sodium.crypto_secretbox_open_easy(packed.subarray(24), packed.subarray(0, 24), key));
}

// The token of a socket address: its JSON, signature checked over the exact payload text.
export function readAuthToken(url) {
  const auth = new URL(url, 'ws://x').searchParams.get('auth');
  if (!auth) return { ok: false, why: 'no auth' };
  let token;
  try { token = JSON.parse(auth); } catch { return { ok: false, why: 'auth not JSON' }; }
  const payloadText = JSON.stringify(token.payload);
  let ok = false;
  try {
    ok = sodium.crypto_sign_verify_detached(unb64(token.signature), payloadText, unb64(token.payload.publicKey));
  } catch { ok = false; }
  return { ok, token, raw: auth, payloadText };
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

export async function startFakeRemoteSidecar({ pairingToken = 'pair-token-1', deviceId = 'remote-device-1', backend: backendOpts = {} } = {}) {
  await sodium.ready;
  const keys = sodium.crypto_box_keypair();
  const backend = await startBackend({ port: 0, quiet: true, ...backendOpts });
  const backendUrl = `ws://127.0.0.1:${backend.port}`;
  const remote = {
    deviceId,
    pairingToken,
    contentPubKey: b64(keys.publicKey),
    backend,
    pairRequests: [], // raw texts of pair requests, as received
    phones: new Map(), // auth public key -> { contentPubKey, name }
    tokens: [], // verified tokens of connections, in order
    rejected: [], // connections refused, with the reason
    received: [], // raw texts from the desktop on connection sockets
    inner: [], // decrypted frames from the desktop
    pairReply: 'confirm', // 'confirm' | 'silent' | {clearError} | {pairError: code}
    answerHeartbeats: true,
    sockets: new Set(),
    relaySocket: null,
  };

  const sessionKeyFor = (contentPubKeyB64) => sodium.crypto_scalarmult(keys.privateKey, unb64(contentPubKeyB64));

  // One pair request; returns the reply text or null for silence.
  function answerPair(text) {
    remote.pairRequests.push(text);
    const req = JSON.parse(text);
    if (remote.pairReply === 'silent') return null;
    if (remote.pairReply.clearError) return JSON.stringify({ error: remote.pairReply.clearError });
    const key = sessionKeyFor(req.phoneContentPubKey);
    if (remote.pairReply.pairError || req.pairingToken !== remote.pairingToken) {
      return seal(key, JSON.stringify({ type: 'pair_error', code: remote.pairReply.pairError ?? 'invalid_token' }));
    }
    remote.phones.set(req.phoneAuthPubKey, { contentPubKey: req.phoneContentPubKey, name: req.phoneName });
    return seal(key, JSON.stringify({ type: 'pair_confirmed' }));
  }

  // A session for one authenticated desktop: decrypts its frames into a test-backend socket.
  function openSession(phone, sendOut, onEnd) {
    const key = sessionKeyFor(phone.contentPubKey);
    const inner = new WebSocket(backendUrl);
    const early = [];
    inner.on('open', () => { for (const t of early.splice(0)) inner.send(t); });
    inner.on('message', (data) => {
      const text = data.toString('utf8');
      if (JSON.parse(text).kind === 'pong') return;
      sendOut(seal(key, text));
    });
    inner.on('close', () => onEnd?.());
    return {
      fromDesktop(text) {
        remote.received.push(text);
        let frame;
        try { frame = JSON.parse(text); } catch { return; }
        if (frame.type === 'heartbeat') {
          if (remote.answerHeartbeats) sendOut(JSON.stringify({ type: 'heartbeat_ack' }));
          return;
        }
        if (frame.t !== 'encrypted') return;
        const plain = unseal(key, frame);
        remote.inner.push(JSON.parse(plain));
        if (inner.readyState === WebSocket.OPEN) inner.send(plain); else early.push(plain);
      },
      close() { inner.close(); },
      key,
    };
  }

  const server = http.createServer((_req, res) => { res.writeHead(404); res.end(); });
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    const path = new URL(req.url, 'ws://x').pathname;
    if (path === '/remote/pair') {
      wss.handleUpgrade(req, socket, head, (ws) => {
        remote.sockets.add(ws);
        ws.on('close', () => remote.sockets.delete(ws));
        ws.on('message', (data) => {
          const reply = answerPair(data.toString('utf8'));
          if (reply !== null) ws.send(reply);
        });
      });
      return;
    }
    if (path !== '/remote') { socket.destroy(); return; }
    const auth = readAuthToken(req.url);
    const phone = auth.ok ? remote.phones.get(auth.token.payload.publicKey) : null;
    wss.handleUpgrade(req, socket, head, (ws) => {
      remote.sockets.add(ws);
      ws.on('close', () => remote.sockets.delete(ws));
      if (!phone) {
        remote.rejected.push(auth.ok ? 'unknown phone' : auth.why ?? 'bad signature');
        ws.close(4001, 'unauthorized');
        return;
      }
      remote.tokens.push(auth);
      const session = openSession(phone, (text) => ws.readyState === WebSocket.OPEN && ws.send(text), () => ws.close());
      ws.on('message', (data) => session.fromDesktop(data.toString('utf8')));
      ws.on('close', () => session.close());
    });
  });
  const port = await listen(server);
  remote.port = port;
  remote.endpoint = `ws://127.0.0.1:${port}/remote`;

  remote.invite = (routeType = 'tailscale', relayUrl) => ({
    routeType,
    endpoint: routeType === 'relay' ? relayUrl : remote.endpoint,
    ...(routeType === 'relay' ? { relay: relayUrl } : {}),
    deviceId,
    pairingToken: remote.pairingToken,
    contentPubKey: remote.contentPubKey,
  });
  remote.link = (info) => `kova-pair://${Buffer.from(JSON.stringify(info), 'utf8').toString('base64url')}`;

  // Sessions of phones reached through the relay, by the relay's sender id.
  const relaySessions = new Map();
  remote.attachToRelay = (relayUrl) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`${relayUrl}/ws/${encodeURIComponent(deviceId)}?role=desktop`);
    remote.relaySocket = ws;
    ws.once('open', resolve);
    ws.once('error', reject);
    ws.on('message', (data) => {
      const frame = JSON.parse(data.toString('utf8'));
      const reply = (text) => ws.readyState === WebSocket.OPEN && ws.send(JSON.stringify({ to: frame.from, payload: text }));
      if (frame.type === 'phone_left') { relaySessions.get(frame.from)?.close(); relaySessions.delete(frame.from); return; }
      if (frame.type === 'phone_joined') {
        const phone = frame.auth?.ok ? remote.phones.get(frame.auth.publicKey) : null;
        if (phone) { remote.tokens.push(frame.auth); relaySessions.set(frame.from, openSession(phone, reply)); }
        return;
      }
      const payload = JSON.parse(frame.payload);
      if (payload.type === 'pair') {
        const r = answerPair(frame.payload);
        if (r !== null) reply(r);
        return;
      }
      relaySessions.get(frame.from)?.fromDesktop(frame.payload);
    });
  });
  remote.detachFromRelay = () => new Promise((resolve) => {
    const ws = remote.relaySocket;
    remote.relaySocket = null;
    if (!ws) return resolve();
    ws.once('close', resolve);
    ws.close();
  });

  // Ends every desktop connection from this side, as a restart of the remote host would.
  remote.dropConnections = () => { for (const ws of remote.sockets) ws.terminate(); };
  remote.close = async () => {
    await remote.detachFromRelay();
    for (const ws of remote.sockets) ws.terminate();
    for (const s of relaySessions.values()) s.close();
    await new Promise((resolve) => server.close(resolve));
    await backend.close();
  };
  return remote;
}

// A relay: phones and one desktop per device id meet at /ws/<device id>?role=...; frames to
// "desktop" go to the device's desktop with the phone's id as "from", replies go back by id.
export async function startFakeRelay() {
  await sodium.ready;
  const desktops = new Map();
  const phones = new Map(); // phone id -> { ws, deviceId }
  const relay = { phoneUrls: [], fromPhones: [], desktops, phones, answerHeartbeats: true };
  let counter = 0;
  const server = http.createServer((_req, res) => { res.writeHead(404); res.end(); });
  const wss = new WebSocketServer({ noServer: true });
  const status = (deviceId) => JSON.stringify({ type: 'desktop_status', online: desktops.has(deviceId) });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'ws://x');
    const m = /^\/ws\/([^/]+)$/.exec(url.pathname);
    if (!m) { socket.destroy(); return; }
    const deviceId = decodeURIComponent(m[1]);
    const role = url.searchParams.get('role');
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (role === 'desktop') {
        desktops.set(deviceId, ws);
        for (const p of phones.values()) if (p.deviceId === deviceId) p.ws.send(status(deviceId));
        for (const [id, p] of phones) if (p.deviceId === deviceId) ws.send(JSON.stringify({ type: 'phone_joined', from: id, auth: p.auth }));
        ws.on('message', (data) => {
          const frame = JSON.parse(data.toString('utf8'));
          phones.get(frame.to)?.ws.send(JSON.stringify({ from: 'desktop', payload: frame.payload }));
        });
        ws.on('close', () => {
          if (desktops.get(deviceId) !== ws) return;
          desktops.delete(deviceId);
          for (const p of phones.values()) if (p.deviceId === deviceId && p.ws.readyState === WebSocket.OPEN) p.ws.send(status(deviceId));
        });
        return;
      }
      relay.phoneUrls.push(req.url);
      const id = `phone-${++counter}`;
      const token = readAuthToken(req.url);
      const auth = { ok: token.ok, publicKey: token.token?.payload?.publicKey, raw: token.raw };
      phones.set(id, { ws, deviceId, auth });
      ws.send(status(deviceId));
      desktops.get(deviceId)?.send(JSON.stringify({ type: 'phone_joined', from: id, auth }));
      ws.on('message', (data) => {
        const text = data.toString('utf8');
        relay.fromPhones.push(text);
        let frame;
        try { frame = JSON.parse(text); } catch { return; }
        if (frame.type === 'heartbeat') {
          if (relay.answerHeartbeats) ws.send(JSON.stringify({ type: 'heartbeat_ack' }));
          return;
        }
        if (frame.to === 'desktop') desktops.get(deviceId)?.send(JSON.stringify({ from: id, payload: frame.payload }));
      });
      ws.on('close', () => {
        phones.delete(id);
        desktops.get(deviceId)?.send(JSON.stringify({ type: 'phone_left', from: id }));
      });
    });
  });
  const port = await listen(server);
  relay.url = `ws://127.0.0.1:${port}`;
  // Sends a raw text to every phone, for garbage and flood tests.
  relay.toPhones = (text) => { for (const p of phones.values()) p.ws.send(text); };
  relay.close = async () => {
    for (const ws of wss.clients) ws.terminate();
    await new Promise((resolve) => server.close(resolve));
  };
  return relay;
}

// A client socket with the browser's interface, for page code run under Node in tests. A browser
// socket closed while connecting reports it through its handlers only; ws would also throw.
export function clientSocket(url) {
  const ws = new WebSocket(url);
  ws.on('error', () => {});
  return ws;
}

export { startBackend };
