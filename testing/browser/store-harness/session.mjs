// One Chromium page on the harness build, talking to the test backend on the sidecar port.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startBackend } from '../../fake-sidecar/index.js';
import { builtOnce } from './build.mjs';

export const SIDECAR_PORT = 19720;
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

export const harnessDir = () => builtOnce();

export async function serveDir(dir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.join(dir, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    const target = url.pathname === '/' ? path.join(dir, 'index.html') : file;
    if (!target.startsWith(dir) || !fs.existsSync(target) || !fs.statSync(target).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(target)] ?? 'application/octet-stream' });
    fs.createReadStream(target).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(() => r())) };
}

// A shell global that answers every command with null and keeps the event handlers, so a test
// can play the shell's `sidecar:error`.
const FAKE_SHELL = `
  window.__shellHandlers = {};
  window.__KOVABOX__ = {
    label: 'main', platform: 'linux', crashReports: false,
    invoke: () => Promise.resolve(null),
    listen: (event, handler) => {
      const list = (window.__shellHandlers[event] ??= []);
      list.push(handler);
      return Promise.resolve(() => {
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      });
    },
  };
`;

// KOVA_TEST_CPU_THROTTLE=N runs the page N times slower, to bring out races a loaded machine shows.
export async function throttleCpu(page) {
  const rate = Number(process.env.KOVA_TEST_CPU_THROTTLE);
  if (!(rate > 1)) return;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
}

// The sidecar port is fixed; another test that still holds it gets a while to let go.
export async function backendOnSidecarPort(opts = {}, waitMs = 60000) {
  const until = Date.now() + waitMs;
  for (;;) {
    try {
      return await startBackend({ port: SIDECAR_PORT, quiet: true, ...opts });
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || Date.now() > until) throw error;
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  }
}

// `dir` gives another built harness page (it must set window.__storeTest the same way).
// `clock` installs Playwright's clock before the page loads: time flows as usual until a test pauses it.
export async function openHarness({ script, shell = false, storage = {}, viewport = { width: 1280, height: 800 }, dir = harnessDir, clock = false } = {}) {
  const backend = await backendOnSidecarPort({ script });
  const site = await serveDir(await dir());
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const page = await browser.newPage({ viewport });
  await throttleCpu(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.addInitScript(({ entries, fake }) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    if (fake) (0, eval)(fake);
  }, { entries: storage, fake: shell ? FAKE_SHELL : null });
  if (clock) await page.clock.install();
  await page.goto(site.url);
  await page.waitForFunction(() => window.__storeTest !== undefined);
  const origin = new URL(site.url).origin;
  const session = {
    backend,
    page,
    origin,
    // Connections of this page only (another page on the machine may find the port too).
    // The first frame of this page matching filter ({dir, kind, channel, id}) after `since`.
    waitOwn: (filter, since = 0, timeoutMs = 10000) => {
      const mine = new Set();
      return session.backend.waitFor((f) => {
        if (f.dir === 'open' && f.origin === origin) mine.add(f.conn);
        if (!mine.has(f.conn) && !session.ownConnections().includes(f.conn)) return false;
        return Object.entries(filter).every(([k, v]) => f[k] === v);
      }, { since, timeoutMs });
    },
    ownConnections: () => session.backend.connectionList().filter((c) => c.origin === origin).map((c) => c.id),
    errors,
    state: () => page.evaluate(() => window.__storeTest.state()),
    eval: (fn, arg) => page.evaluate(fn, arg),
    // Resolves once no request of the page waits for an answer.
    settled: () => page.waitForFunction(() => window.__storeTest.pendingRequests() === 0),
    waitState: (fn, arg, timeout = 15000) => page.waitForFunction(fn, arg, { timeout, polling: 50 }),
    async close() {
      await browser.close().catch(() => {});
      await site.close();
      await session.backend.close();
    },
  };
  await session.waitState(() => window.__storeTest.transportState() === 'connected');
  return session;
}

// One harness at a time for a test file: each call closes the previous one, the last closes after
// the file's tests.
export function harnessPerTest(after) {
  let open = null;
  after(async () => {
    await open?.close();
  });
  return async (opts) => {
    await open?.close();
    open = await openHarness(opts);
    return open;
  };
}
