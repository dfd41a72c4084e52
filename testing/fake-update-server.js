// A test update server: HTTPS on 127.0.0.1 with the certificate the test build made
// (build/updater-test), serving whatever each test puts on its routes. Control routes live under
// /__test/ on the same server.
//
//   const srv = await startUpdateServer({port, certDir});
//   srv.route('/downloads/kovabox/update/stable.json', {json: {...}});
//   srv.route('/pkg', {file, chunkSize, chunkDelayMs, contentLength: 'none' | n, stallAfter: n});
//
// Run as a program: node fake-update-server.js <port> <certDir>; it prints "listening <port>".
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

export async function startUpdateServer({ port = 0, certDir, host = '127.0.0.1' } = {}) {
  const routes = new Map();
  const requests = [];
  const hanging = new Set();
  const server = https.createServer({
    key: fs.readFileSync(path.join(certDir, 'server.key')),
    cert: fs.readFileSync(path.join(certDir, 'server.pem')),
  }, (req, res) => { handle(req, res).catch(() => res.destroy()); });

  async function readBody(req) {
    let s = '';
    for await (const c of req) s += c;
    return s;
  }

  async function control(req, res, url) {
    const reply = (v) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(JSON.stringify(v)); };
    if (url.pathname === '/__test/routes' && req.method === 'POST') {
      const body = JSON.parse(await readBody(req));
      for (const [p, spec] of Object.entries(body)) routes.set(p, spec);
      return reply({ ok: true });
    }
    if (url.pathname === '/__test/routes' && req.method === 'DELETE') { routes.clear(); return reply({ ok: true }); }
    if (url.pathname === '/__test/requests') return reply(requests);
    if (url.pathname === '/__test/reset') { routes.clear(); requests.length = 0; return reply({ ok: true }); }
    res.writeHead(404); res.end();
  }

  async function handle(req, res) {
    const url = new URL(req.url, `https://${req.headers.host}`);
    if (url.pathname.startsWith('/__test/')) return control(req, res, url);
    requests.push({ method: req.method, path: url.pathname, host: req.headers.host, headers: req.headers, at: Date.now() });
    const spec = routes.get(url.pathname);
    if (!spec) { res.writeHead(404, { 'content-type': 'text/plain' }); res.end('not found'); return; }
    if (spec.delayMs) await sleep(spec.delayMs);
    if (spec.hang) { hanging.add(res); return; }
    const headers = { ...(spec.headers || {}) };
    if (spec.redirect) { res.writeHead(spec.status || 302, { location: spec.redirect }); res.end(); return; }
    let body;
    if (spec.file) body = fs.readFileSync(spec.file);
    else if (spec.json !== undefined) { body = Buffer.from(JSON.stringify(spec.json)); headers['content-type'] = 'application/json'; }
    else body = Buffer.from(spec.body ?? '');
    const status = spec.status || 200;
    if (status === 204 || status === 304) { res.writeHead(status, headers); res.end(); return; }
    if (spec.contentLength === 'none') { /* chunked: no length */ }
    else headers['content-length'] = String(spec.contentLength ?? body.length);
    res.writeHead(status, headers);
    const chunk = spec.chunkSize || 64 * 1024;
    const limit = spec.stallAfter ?? Infinity;
    for (let off = 0; off < body.length; off += chunk) {
      if (off >= limit) { hanging.add(res); return; }
      const piece = body.subarray(off, Math.min(body.length, off + chunk, limit));
      if (!res.write(piece)) await new Promise((r) => res.once('drain', r));
      if (spec.chunkDelayMs) await sleep(spec.chunkDelayMs);
      if (res.destroyed) return;
    }
    if (body.length >= limit) { hanging.add(res); return; }
    if (spec.contentLength !== undefined && spec.contentLength !== 'none' && spec.contentLength > body.length) {
      hanging.add(res); return;  // a length the body never reaches: keep the client waiting
    }
    res.end();
  }

  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, host, resolve); });
  const actual = server.address().port;
  return {
    port: actual,
    url: `https://${host}:${actual}`,
    route(p, spec) { routes.set(p, spec); },
    clear() { routes.clear(); requests.length = 0; },
    requests,
    async close() {
      for (const r of hanging) r.destroy();
      server.closeAllConnections?.();
      await new Promise((r) => server.close(r));
    },
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const port = Number(process.argv[2] || 0);
  const certDir = process.argv[3];
  const srv = await startUpdateServer({ port, certDir });
  process.stdout.write(`listening ${srv.port}\n`);
  process.on('SIGTERM', () => process.exit(0));
}
