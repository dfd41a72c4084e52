// The web UI in Chromium against the test backend: the page's one socket, its requests,
// reconnects, bad frames and the two error pages.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { startBackend } from '../lib/index.js';
import { serveDir } from './static-server.mjs';
import { throttleCpu } from './store-harness/session.mjs';
import { buildUi, CHROMIUM_ARGS } from './ui-build.mjs';

const CONNECT_SEQUENCE = [
  'mcp.list', 'skills.list', 'personas.list', 'feishu.status', 'seedream.status', 'mcp.manifests',
  'triggers.cronList', 'config.getAgentStatuses',
];
const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';

let build;
let server;
let browser;
let backend;

before(async () => {
  build = buildUi();
  server = await serveDir(build.dir);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
});

after(async () => {
  await browser?.close();
  await server?.close();
  build?.remove();
});

async function openPage({ colorScheme } = {}) {
  const context = await browser.newContext(colorScheme ? { colorScheme } : {});
  const page = await context.newPage();
  await throttleCpu(page);
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => logs.push(`pageerror: ${e.message}`));
  return { page, context, logs };
}

async function waitForLog(logs, needle, { after = 0, timeoutMs = 10000 } = {}) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const hit = logs.slice(after).find((l) => l.includes(needle));
    if (hit) return hit;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no console line with ${JSON.stringify(needle)}; got:\n${logs.join('\n')}`);
}

async function waitForRequests(channels, { since = 0, conn } = {}) {
  const frames = [];
  for (const channel of channels) {
    frames.push(await backend.waitFor({ dir: 'in', kind: 'request', channel, ...(conn ? { conn } : {}) }, { since, timeoutMs: 10000 }));
  }
  return frames;
}

// Rewrites the built App chunk so that the page component the entry takes from it throws while
// rendering. The bundler may hand the entry the module's namespace under a short export name
// (`import('./App-x.js').then(e => e.t)`) or the chunk's default export.
function withBrokenPage(chunk, entry, message) {
  const exportList = /export\s*\{([^}]*)\}\s*;?\s*$/.exec(chunk);
  assert.ok(exportList, 'the App chunk has no export list');
  const viaNamespace = /App-[\w-]+\.js`\)\.then\(\(?(\w+)\)?=>\1\.([\w$]+)\)/.exec(entry)?.[2];
  const target = viaNamespace ?? 'default';
  const replacement = viaNamespace ? '__KovaBrokenModule' : '__KovaBroken';
  const entries = exportList[1].split(',').map((e) => e.trim().split(/\s+as\s+/)).map(([l, name = l]) => [l, name]);
  assert.ok(entries.some(([, name]) => name === target), `the App chunk does not export ${target}`);
  const rewritten = entries.map(([l, name]) => `${name === target ? replacement : l} as ${name}`).join(',');
  return chunk.slice(0, exportList.index) + `export{${rewritten}};\n` +
    `function __KovaBroken() { throw new Error(${JSON.stringify(message)}) }\n` +
    'var __KovaBrokenModule = { default: __KovaBroken };\n';
}

// The page always dials port 19720; wait while another test run holds it.
function portFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

async function startBackendOnPagePort(timeoutMs = 90000) {
  const end = Date.now() + timeoutMs;
  while (!(await portFree(19720))) {
    if (Date.now() > end) throw new Error('port 19720 stays taken');
    await new Promise((r) => setTimeout(r, 500));
  }
  return startBackend({ port: 19720, quiet: true });
}

const openConnections = () => backend.connectionList().filter((c) => !c.closedAt);

describe('the main page and the local backend', () => {
  let page;
  let context;
  let logs;

  before(async () => {
    backend = await startBackendOnPagePort();
    ({ page, context, logs } = await openPage());
    await page.goto(server.url);
  });

  after(async () => {
    await context?.close();
    await backend?.close();
  });

  test('opens one socket at "/" and sends the connect sequence with numbered request frames', async () => {
    const frames = await waitForRequests(CONNECT_SEQUENCE);
    const conns = backend.connectionList();
    assert.equal(conns.length, 1);
    assert.equal(conns[0].path, '/');
    const requests = backend.frames({ dir: 'in', kind: 'request' });
    const numbers = requests.map((f) => {
      const m = /^br_(\d+)_([0-9a-z]+)$/.exec(f.id);
      assert.ok(m, `request id ${f.id}`);
      const sentAt = parseInt(m[2], 36);
      assert.ok(Math.abs(sentAt - f.time) < 60000, `id time ${sentAt} near ${f.time}`);
      return Number(m[1]);
    });
    assert.deepEqual(numbers, numbers.map((_, i) => i + 1));
    for (const f of frames) {
      assert.deepEqual(Object.keys(JSON.parse(f.text)).slice(0, 3), ['kind', 'id', 'channel']);
    }
    await waitForLog(logs, '[transport] WebSocket connected');
  });

  test('a non-JSON frame is logged truncated with its length and the connection stays', async () => {
    const [conn] = openConnections();
    const raw = 'not json {' + 'x'.repeat(490);
    backend.sendRaw(raw);
    const line = await waitForLog(logs, 'Failed to parse WebSocket message:');
    assert.ok(line.includes(raw.slice(0, 200) + '… (500 chars)'), line);
    assert.ok(!line.includes(raw.slice(0, 201)), 'frame text beyond 200 characters was logged');
    // A health check on focus pings over the same, still open socket.
    const since = backend.seq;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const ping = await backend.waitFor({ dir: 'in', kind: 'ping' }, { since, timeoutMs: 5000 });
    assert.equal(ping.conn, conn.id);
    assert.equal(openConnections().length, 1);
    assert.equal(backend.connectionList().length, 1);
  });

  test('a backend that closes the connection is reconnected and asked again', async () => {
    const since = backend.seq;
    const mark = logs.length;
    backend.closeConnections({ code: 1011, reason: 'test' });
    await waitForLog(logs, '[transport] WebSocket closed, shouldReconnect: true', { after: mark });
    const opened = await backend.waitFor({ dir: 'open' }, { since, timeoutMs: 10000 });
    await waitForRequests(['mcp.list', 'config.getAgentStatuses'], { since, conn: opened.conn });
    const open = openConnections();
    assert.equal(open.length, 1);
    assert.equal(open[0].path, '/');
    assert.equal(backend.connectionList().length, 2);
  });

  test('a backend that goes away and comes back is reconnected once it listens again', async () => {
    const mark = logs.length;
    await backend.close();
    await waitForLog(logs, '[transport] WebSocket closed', { after: mark });
    const before = logs.length;
    backend = await startBackendOnPagePort();
    const opened = await backend.waitFor({ dir: 'open' }, { timeoutMs: 15000 });
    await waitForRequests(['config.getAgentStatuses'], { conn: opened.conn });
    await waitForLog(logs, '[transport] WebSocket connected', { after: before });
    assert.equal(openConnections().length, 1);
  });
});

describe('first frame and error pages', () => {
  test('a dark system scheme gives the dark class before rendering and follows changes', async () => {
    const { page, context } = await openPage({ colorScheme: 'dark' });
    await page.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        window.__darkAtDomReady = document.documentElement.classList.contains('dark');
      });
    });
    await page.goto(server.url);
    assert.equal(await page.evaluate(() => window.__darkAtDomReady), true);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'), null, { timeout: 5000 });
    await context.close();
  });

  test('a page chunk that fails shows the load-failure page with the error as text', async () => {
    const { page, context, logs } = await openPage();
    await page.route(/\/assets\/App-[^/]*\.js$/, (route) =>
      route.fulfill({ contentType: 'text/javascript', body: `throw new Error(${JSON.stringify(MARKUP + 'chunk broke')})` }));
    await page.goto(server.url);
    await page.getByRole('heading', { name: 'Failed to load Kovabox' }).waitFor({ timeout: 10000 });
    assert.equal(await page.locator('#root p').textContent(), MARKUP + 'chunk broke');
    assert.equal(await page.locator('#root img, #root b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.getByRole('button', { name: 'Reload' }).count(), 1);
    assert.ok(logs.some((l) => l.includes('[Kovabox] Failed to load app:')));
    await context.close();
  });

  test('a render error shows the start-failure page with the error as text', async () => {
    const { page, context, logs } = await openPage();
    // The same chunk, but its page component now throws while rendering.
    await page.route(/\/assets\/App-[^/]*\.js$/, async (route) => {
      const original = await (await route.fetch()).text();
      const entryUrl = new URL(route.request().url());
      const entryName = (await (await page.context().request.get(new URL('/', entryUrl).href)).text()).match(/assets\/index-[\w-]+\.js/)[0];
      const entry = await (await page.context().request.get(new URL('/' + entryName, entryUrl).href)).text();
      const body = withBrokenPage(original, entry, MARKUP + 'render broke');
      await route.fulfill({ contentType: 'text/javascript', body });
    });
    await page.goto(server.url);
    await page.getByRole('heading', { name: 'Kovabox failed to start' }).waitFor({ timeout: 10000 })
      .catch((e) => { throw new Error(`${e.message}\n${logs.join('\n')}`); });
    assert.equal(await page.locator('[role=alert] p').textContent(), MARKUP + 'render broke');
    const details = await page.locator('[role=alert] pre').textContent();
    assert.ok(details.includes('render broke') && details.includes('at '), details);
    assert.equal(await page.locator('[role=alert] img, [role=alert] b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    for (const name of ['Reload', 'Copy details']) assert.equal(await page.getByRole('button', { name }).count(), 1);
    await context.close();
  });
});
