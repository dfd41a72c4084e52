// Fake crash-report (Sentry protocol) endpoint on 127.0.0.1 for tests.
//
//   import { startCrashServer } from './fake-crash-server.js';
//   const srv = await startCrashServer();          // {port, url, dsn(key, project)}
//   ... point the app at srv.dsn('pubkey', 42) ...
//   const env = await srv.waitForEnvelope((e) => e.items.some((i) => i.type === 'event'));
//   srv.setMode('500' | 'garbage' | 'hang' | 'slow' | 'ok', {delayMs});
//   await srv.close();
//
// Run directly (node fake-crash-server.js [port]) it prints its port and offers the same over HTTP:
//   GET  /__test/envelopes[?project=]   stored envelopes (parsed)
//   GET  /__test/wait?timeoutMs=&since= first envelope after the `since`-th
//   POST /__test/mode {mode, delayMs, status}
//   POST /__test/reset
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

// An envelope: a header line (JSON), then per item a header line and a payload of `length` bytes
// (or up to the next newline when no length is given).
export function parseEnvelope(buf) {
  let pos = 0;
  const line = () => {
    const end = buf.indexOf(0x0a, pos);
    const stop = end < 0 ? buf.length : end;
    const out = buf.subarray(pos, stop);
    pos = end < 0 ? buf.length : end + 1;
    return out;
  };
  const header = JSON.parse(line().toString('utf8'));
  const items = [];
  while (pos < buf.length) {
    const headerLine = line().toString('utf8');
    if (headerLine.trim() === '') continue;
    const itemHeader = JSON.parse(headerLine);
    let payload;
    if (typeof itemHeader.length === 'number') {
      payload = buf.subarray(pos, pos + itemHeader.length);
      pos += itemHeader.length;
      if (buf[pos] === 0x0a) pos++;
    } else {
      payload = line();
    }
    const text = payload.toString('utf8');
    let json = null;
    try { json = JSON.parse(text); } catch { /* attachments need not be JSON */ }
    items.push({ type: itemHeader.type, header: itemHeader, payload: json, raw: text, bytes: payload.length });
  }
  return { header, items };
}

function decodeBody(buf, encoding) {
  switch ((encoding ?? '').toLowerCase()) {
    case 'gzip': return zlib.gunzipSync(buf);
    case 'deflate': return zlib.inflateSync(buf);
    case 'br': return zlib.brotliDecompressSync(buf);
    default: return buf;
  }
}

export class CrashServer {
  constructor() {
    this.envelopes = [];
    this.requests = [];
    this.mode = { mode: 'ok' };
    this.waiters = new Set();
    this.hanging = new Set();
  }

  async start(port = 0) {
    this.server = http.createServer((req, res) => this.onRequest(req, res));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  // DSN the app's crash client can use: http://<key>@127.0.0.1:<port>/<project>
  dsn(key = 'testkey', project = 1) {
    return `http://${key}@127.0.0.1:${this.port}/${project}`;
  }

  // mode: 'ok' (200), '500' (or any {status}), 'garbage' (200 with a body that is not JSON),
  // 'hang' (never answers until close/reset), 'slow' (answers 200 after delayMs).
  setMode(mode, { delayMs = 2000, status } = {}) {
    this.mode = { mode: String(mode), delayMs, status };
  }

  reset() {
    this.envelopes = [];
    this.requests = [];
    this.mode = { mode: 'ok' };
    this.releaseHanging();
  }

  releaseHanging() {
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
  }

  // All events (items of type "event") of all envelopes, oldest first.
  events() {
    return this.envelopes.flatMap((e) => e.items.filter((i) => i.type === 'event').map((i) => i.payload));
  }

  waitForEnvelope(pred = () => true, { timeoutMs = 10000, since = 0 } = {}) {
    const hit = this.envelopes.slice(since).find(pred);
    if (hit) return Promise.resolve(hit);
    return new Promise((resolve, reject) => {
      const w = { pred, resolve };
      w.timer = setTimeout(() => {
        this.waiters.delete(w);
        reject(new Error(`no matching crash envelope within ${timeoutMs} ms (${this.envelopes.length} received)`));
      }, timeoutMs);
      this.waiters.add(w);
    });
  }

  async close() {
    this.releaseHanging();
    for (const w of this.waiters) clearTimeout(w.timer);
    this.waiters.clear();
    this.server.closeAllConnections?.();
    await new Promise((resolve) => this.server.close(() => resolve()));
  }

  async onRequest(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks);
    const json = (status, value) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(value));
    };

    if (url.pathname.startsWith('/__test/')) return this.onControl(req, url, body, json);

    const m = url.pathname.match(/^\/api\/([^/]+)\/envelope\/?$/);
    this.requests.push({ method: req.method, path: url.pathname, headers: req.headers, bytes: body.length, time: Date.now() });
    if (!m || req.method !== 'POST') return json(404, { detail: 'not found' });

    let envelope;
    try {
      const raw = decodeBody(body, req.headers['content-encoding']);
      envelope = parseEnvelope(raw);
      envelope.rawText = raw.toString('utf8');
    } catch (e) {
      return json(400, { detail: `bad envelope: ${e.message}` });
    }
    envelope.project = m[1];
    envelope.receivedAt = Date.now();
    envelope.headers = req.headers;
    envelope.auth = parseAuth(req.headers['x-sentry-auth'], url.searchParams);
    envelope.index = this.envelopes.length;
    this.envelopes.push(envelope);
    for (const w of [...this.waiters]) {
      if (w.pred(envelope)) { this.waiters.delete(w); clearTimeout(w.timer); w.resolve(envelope); }
    }

    const { mode, delayMs, status } = this.mode;
    const eventId = envelope.header?.event_id ?? null;
    if (mode === 'hang') { this.hanging.add(res); res.on('close', () => this.hanging.delete(res)); return undefined; }
    if (mode === 'slow') { await new Promise((r) => setTimeout(r, delayMs)); return json(200, { id: eventId }); }
    if (mode === 'garbage') { res.writeHead(200, { 'content-type': 'application/json' }); res.end('\u0000<<not json>>'); return undefined; }
    if (mode === '500' || status) return json(status ?? 500, { detail: 'internal error' });
    if (/^\d{3}$/.test(mode)) return json(Number(mode), { detail: `status ${mode}` });
    return json(200, { id: eventId });
  }

  async onControl(req, url, body, json) {
    const route = `${req.method} ${url.pathname}`;
    const q = url.searchParams;
    try {
      switch (route) {
        case 'GET /__test/envelopes': {
          const project = q.get('project');
          return json(200, this.envelopes.filter((e) => !project || e.project === project).map(publicEnvelope));
        }
        case 'GET /__test/events': return json(200, this.events());
        case 'GET /__test/requests': return json(200, this.requests);
        case 'GET /__test/wait': {
          const e = await this.waitForEnvelope(() => true, { timeoutMs: Number(q.get('timeoutMs') ?? 10000), since: Number(q.get('since') ?? 0) });
          return json(200, publicEnvelope(e));
        }
        case 'POST /__test/mode': {
          const b = body.length ? JSON.parse(body.toString('utf8')) : {};
          this.setMode(b.mode ?? 'ok', b);
          return json(200, { ok: true });
        }
        case 'POST /__test/reset': this.reset(); return json(200, { ok: true });
        default: return json(404, { error: `no route ${route}` });
      }
    } catch (e) {
      return json(500, { error: e.message });
    }
  }
}

function publicEnvelope({ headers, ...rest }) {
  return { ...rest, userAgent: headers?.['user-agent'], contentEncoding: headers?.['content-encoding'] ?? null };
}

function parseAuth(header, params) {
  const out = {};
  if (header) {
    for (const part of header.replace(/^Sentry\s+/i, '').split(',')) {
      const [k, v] = part.trim().split('=');
      if (k) out[k] = v;
    }
  }
  if (params.get('sentry_key')) out.sentry_key = params.get('sentry_key');
  return out;
}

export async function startCrashServer(port = 0) {
  return new CrashServer().start(port);
}

const self = fileURLToPath(import.meta.url);
if (process.argv[1] && path.resolve(process.argv[1]) === self) {
  const srv = await startCrashServer(Number(process.argv[2] ?? 0));
  process.stdout.write(`${srv.port}\n`);
  process.stderr.write(`[fake-crash-server] listening on ${srv.url}\n`);
  const stop = () => srv.close().finally(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
