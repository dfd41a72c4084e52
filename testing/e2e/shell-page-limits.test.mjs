// What a page (or a page framed in it, as the web preview shows them) cannot make of the shell:
// frames never show the app's own scheme, the scheme serves only the exact host of the origin,
// only commands that exist are granted, a broken string gets a clear refusal, and one file
// chooser at a time opens, over the main window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { APP_ORIGIN, appSkipReason, launchApp, pidsWithMarker, until } from '../lib/index.js';
import { startDesktop, startShellAttachable } from '../lib/shell-helpers.js';

const skip = appSkipReason();

// A local page (as the web preview shows them) that sends its own frame to `?to=`, or answers
// `?redirect=` with a 302 there; `hits` lists the paths asked for.
async function startPageServer() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    const query = new URL(req.url, 'http://x').searchParams;
    if (query.has('redirect')) {
      res.writeHead(302, { Location: query.get('redirect') });
      res.end();
      return;
    }
    const to = query.get('to');
    res.setHeader('Content-Type', 'text/html');
    if (!to) {
      res.end('<!doctype html><title>plain</title>');
      return;
    }
    res.end(`<!doctype html><title>framed</title><script>location.href = ${JSON.stringify(to)};</script>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { hits, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// What a frame of ours shows: its address and title when it is of our origin, else "other".
const frameState = (driver, id) => driver.execute(`const f = document.getElementById(arguments[0]);
  try { return [f.contentWindow.location.href, typeof f.contentWindow.__KOVABOX__]; } catch { return 'other'; }`, [id]);

// Frames a page of `pages` that answers with a 302 to `to`, then (WebKit refuses a file itself,
// with no event of its own) a second frame whose load shows the page went on past the redirect.
// The app's page carries a mark that a reload would lose, and the frame must not show `to`.
async function frameRedirectedTo(driver, pages, to, refusalSeen) {
  await driver.execute('window.__redirectMark = arguments[0]', [to]);
  const id = `r${pages.hits.length}`;
  const asked = `/r?redirect=${encodeURIComponent(to)}`;
  const frame = (fid, src) => driver.execute(`const f = document.createElement('iframe'); f.id = arguments[0];
    f.src = arguments[1]; f.onload = () => { f.dataset.loaded = '1'; }; document.body.append(f);`, [fid, src]);
  await frame(id, `${pages.base}${asked}`);
  await until(() => pages.hits.includes(asked), { timeoutMs: 15000, what: 'the redirecting request' });
  if (refusalSeen) await refusalSeen();
  await frame(`${id}-after`, `${pages.base}/after?n=${id}`);
  await until(() => driver.execute('return document.getElementById(arguments[0])?.dataset.loaded === "1"', [`${id}-after`]),
    { timeoutMs: 15000, what: 'the frame loaded after the redirect' });
  assert.equal(await driver.execute('return window.__redirectMark'), to, 'the app page was not reloaded');
  const state = await frameState(driver, id);
  assert.ok(state === 'other' || (state[0] !== to && state[1] !== 'object'), `the frame did not show ${to}: ${state}`);
  await driver.execute('for (const f of document.querySelectorAll("iframe")) f.remove()');
}

describe('frames and the app scheme', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let pages;

  before(async () => {
    pages = await startPageServer();
    app = await launchApp({ waitForBackend: false });
    driver = app.driver;
    await until(() => driver.execute('return typeof window.__KOVABOX__ === "object"'), { timeoutMs: 10000, what: 'the page global' });
  });

  after(async () => {
    if (app) await app.stop();
    pages?.close();
  });

  for (const to of [`${APP_ORIGIN}/index.html`, `${APP_ORIGIN}/notch.html`]) {
    test(`a framed page cannot send its frame to ${to}`, async () => {
      const id = `f${pages.hits.length}`;
      await driver.execute(`const f = document.createElement('iframe'); f.id = arguments[0]; f.src = arguments[1];
        f.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px'; document.body.append(f);`,
      [id, `${pages.base}/go?to=${encodeURIComponent(to)}`]);
      await until(() => app.logs().includes(`refused a frame's navigation to ${to}`),
        { timeoutMs: 15000, what: `the refusal of the frame's navigation to ${to}` });
      assert.equal(await frameState(driver, id), 'other', 'the frame stays on the local page');
      assert.equal(await driver.url(), `${APP_ORIGIN}/index.html`);
      await driver.execute('document.getElementById(arguments[0]).remove()', [id]);
    });
  }

  // A framed page answering 302 to a local file used to take the web process, and the app's page
  // with it, down. The app's page keeps its state (the mark) through each redirect.
  const redirects = [
    { to: 'file:///etc/passwd', refusal: null },
    { to: 'FILE:///etc/hostname', refusal: null },
    { to: `${APP_ORIGIN}/index.html`, refusal: `refused a frame's navigation to ${APP_ORIGIN}/index.html` },
  ];
  for (const { to, refusal } of redirects) {
    test(`a framed page redirected to ${to} is refused and the app's page stays`, async () => {
      await frameRedirectedTo(driver, pages, to,
        refusal && (() => until(() => app.logs().includes(refusal), { timeoutMs: 15000, what: refusal })));
      assert.doesNotMatch(app.logs(), /the web process of window \w+ crashed/);
    });
  }

  test('the scheme serves only the exact host of the origin', async () => {
    const fetched = await driver.run(`async (uris) => Promise.all(uris.map((u) =>
      fetch(u).then((r) => String(r.status), (e) => 'refused')))`,
    ['kovabox://localhostX/index.html', 'kovabox://localhost.evil/index.html', 'kovabox://localhost:99/index.html',
      `${APP_ORIGIN}/index.html`]);
    assert.deepEqual(fetched, ['refused', 'refused', 'refused', '200']);
  });

  const refusals = [
    { cmd: 'plugin:dialog|message', args: { message: 'hi' }, text: 'Command plugin:dialog|message not allowed by ACL' },
    { cmd: 'plugin:dialog|save', args: {}, text: 'Command plugin:dialog|save not allowed by ACL' },
    {
      cmd: 'plugin:event|emit', args: { event: 'x', payload: { text: 'half a pair: \ud800' } },
      text: 'invalid IPC message: a string holds the lone UTF-16 surrogate \\ud800, which is not Unicode text',
    },
  ];
  for (const r of refusals) {
    test(`invoke of ${r.cmd} is refused with "${r.text}"`, async () => {
      const out = await driver.run(`async (cmd, args) => {
        try { return { resolved: await window.__KOVABOX__.invoke(cmd, args) }; }
        catch (e) { return { error: e }; }
      }`, r.cmd, r.args);
      assert.deepEqual(out, { error: r.text });
    });
  }

  test('one file chooser at a time, over the main window', async () => {
    const out = await driver.run(`async () => {
      const g = window.__KOVABOX__;
      g.invoke('plugin:dialog|open', { options: { title: 'Pick one' } });
      try { return { resolved: await g.invoke('plugin:dialog|open', { options: { title: 'Pick two' } }) }; }
      catch (e) { return { error: e }; }
    }`);
    assert.deepEqual(out, { error: 'a file chooser is already open' });
    const x = (...args) => execFileSync(args[0], args.slice(1), { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' });
    const search = (name) => { try { return x('xdotool', 'search', '--name', name).trim().split('\n').filter(Boolean); } catch { return []; } };
    let choosers = [];
    await until(() => (choosers = search('^Pick one$')).length > 0, { timeoutMs: 10000, what: 'the file chooser window' });
    assert.equal(search('^Pick two$').length, 0, 'no second chooser');
    const main = search('^Kovabox$').map(Number);
    const transient = x('xprop', '-id', choosers[0], 'WM_TRANSIENT_FOR');
    const m = transient.match(/window id # (0x[0-9a-f]+)/);
    assert.ok(m, transient);
    assert.ok(main.includes(Number(m[1])), `the chooser stands over the main window: ${transient}`);
  });
});

// A web process started after a crash must be allowed to name files too, or WebKit ends it at a
// framed page's redirect to a file, and the app's page with it. WebDriver sessions end with a
// crashed page, so the test attaches a new one to the running app.
describe('a framed file redirect after a web process crash', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let pages;
  const log = () => app.proc.stderr;
  const webProcesses = () => pidsWithMarker(desk.sandbox.marker).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
  });

  before(async () => {
    pages = await startPageServer();
    desk = await startDesktop({ power: null });
    app = await startShellAttachable(desk);
    await app.attach();
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
    pages?.close();
  });

  test('is refused in the new web process too, and the app\'s page stays', async () => {
    const crashes = () => log().split('\n').filter((l) => /the web process of window \w+ crashed/.test(l));
    await frameRedirectedTo(app.driver, pages, 'file:///etc/passwd');
    assert.deepEqual(crashes(), []);
    const [web] = webProcesses();
    process.kill(web, 'SIGKILL');
    await app.waitForStderr(/the web process of window main crashed; reloading its page/, 20000);
    await app.attach();
    assert.ok(!webProcesses().includes(web), 'a new web process');
    await frameRedirectedTo(app.driver, pages, 'file:///etc/hostname');
    assert.deepEqual(crashes().filter((l) => l.includes('window main')), ['the web process of window main crashed; reloading its page']);
  });
});

// The shell's resident memory.
function rssOf(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
}

// What a page sends cannot flood the shell: events for windows that are not there are not kept,
// those nobody listens to are kept only up to a bound, and messages past the cap are refused
// with their size while one just under it is read and answered in order.
describe('what a page sends', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let shell;

  before(async () => {
    app = await launchApp({ waitForBackend: false });
    driver = app.driver;
    await until(() => driver.execute('return typeof window.__KOVABOX__ === "object"'), { timeoutMs: 10000, what: 'the page global' });
    [shell] = pidsWithMarker(app.sandbox.marker).filter((pid) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/exe`) === app.sandbox.exe
          && fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[1] !== '--watch-sidecar-tree';
      } catch { return false; }
    });
    assert.ok(shell, 'the shell process');
  });

  after(async () => {
    if (app) await app.stop();
  });

  test('events of 1 MB for 200 windows that do not exist and 200 broadcasts nobody hears leave the shell\'s memory bounded', async () => {
    const before = rssOf(shell);
    const out = await driver.run(`async () => {
      const g = window.__KOVABOX__;
      const big = 'x'.repeat(1000000);
      for (let i = 0; i < 200; i++) await g.invoke('plugin:event|emit_to', { target: 'ghost-' + i, event: 'e', payload: big + i });
      for (let i = 0; i < 200; i++) await g.invoke('plugin:event|emit', { event: 'nobody-listens', payload: big + i });
      return await g.invoke('plugin:app|name');
    }`);
    assert.equal(typeof out, 'string', 'page round trips still answer');
    const growth = rssOf(shell) - before;
    assert.ok(growth < 150e6, `the shell grew by ${Math.round(growth / 1e6)} MB`);
  });

  test('a message past the cap is refused with its size; one just under it is read and answered in order', async () => {
    const out = await driver.run(`async () => {
      const g = window.__KOVABOX__;
      const got = [];
      await g.listen('order-probe', (e) => got.push(typeof e === 'object' && e !== null && 'n' in e ? e.n : Object.keys(e).length));
      let over;
      try { await g.invoke('plugin:event|emit', { event: 'x', payload: 'a'.repeat(2 * 1024 * 1024 + 1) }); over = 'accepted'; }
      catch (e) { over = e; }
      // Many keys just under the cap: read off the main loop, then the small one after it.
      const many = {};
      for (let i = 0; i < 120000; i++) many['k' + i] = i;
      const size = JSON.stringify(many).length;
      const big = g.invoke('plugin:event|emit', { event: 'order-probe', payload: many });
      const small = g.invoke('plugin:event|emit', { event: 'order-probe', payload: { n: 'small' } });
      await Promise.all([big, small]);
      const t0 = Date.now();
      while (got.length < 2 && Date.now() - t0 < 60000) await new Promise((r) => setTimeout(r, 50));
      return { over, size, got };
    }`);
    assert.match(String(out.over), /^IPC message too large \(\d+ bytes\)$/);
    assert.ok(out.size < 2 * 1024 * 1024 && out.size > 1.5 * 1024 * 1024, `the many-key payload is ${out.size} bytes`);
    assert.deepEqual(out.got, [120000, 'small']);
  });
});
