// The real app under WebKitWebDriver: its window, its origin, the page global and the asset scheme.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { APP_ORIGIN, REPO_DIR, appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const UI_DIST = process.env.KOVA_UI_DIST ?? path.join(REPO_DIR, 'ui', 'dist');

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// Fetches a path of the app's origin from the page; bytes come back as a SHA-256 digest.
const pageFetch = `async (p) => {
  const r = await fetch(p);
  const bytes = new Uint8Array(await r.arrayBuffer());
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return {
    status: r.status,
    type: r.headers.get('content-type'),
    length: bytes.length,
    sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
    head: new TextDecoder().decode(bytes.slice(0, 64)),
  };
}`;

describe('app foundation', { skip: skip ?? false }, () => {
  let app;
  let driver;

  before(async () => {
    app = await launchApp({ waitForBackend: false });
    driver = app.driver;
    await until(() => driver.execute('return typeof window.__KOVABOX__ === "object"'),
      { timeoutMs: 10000, what: 'the page global' });
  });

  after(async () => {
    if (app) await app.stop();
  });

  test('the main window is titled "Kovabox" and shows our page', async () => {
    assert.equal(await driver.title(), 'Kovabox');
    const url = await driver.url();
    assert.ok(url.startsWith(`${APP_ORIGIN}/`), url);
    const names = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Kovabox$'], {
      env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8',
    }).trim().split('\n').filter(Boolean);
    assert.ok(names.length >= 1, 'a visible X11 window named Kovabox');
  });

  test('the page is a secure context on the app origin', async () => {
    const info = await driver.execute('return [window.isSecureContext, location.origin, location.protocol]');
    assert.equal(info[0], true);
    assert.equal(info[2], 'kovabox:');
  });

  test('the page global describes the shell', async () => {
    const g = await driver.execute(`const g = window.__KOVABOX__;
      return { label: g.label, platform: g.platform, crashReports: g.crashReports,
               invoke: typeof g.invoke, listen: typeof g.listen };`);
    assert.deepEqual(g, { label: 'main', platform: 'linux', crashReports: false, invoke: 'function', listen: 'function' });
  });

  test('get_desktop_config answers {} when there is no desktop.json', async () => {
    assert.deepEqual(await driver.run("() => window.__KOVABOX__.invoke('get_desktop_config')"), {});
  });

  const refusals = [
    {
      name: 'an unknown command',
      cmd: 'nope', args: {},
      text: 'Command nope not found',
    },
    {
      name: 'a missing argument',
      cmd: 'set_global_voice_recording', args: {},
      text: 'invalid args `recording` for command `set_global_voice_recording`: command set_global_voice_recording missing required key recording',
    },
    {
      name: 'a plugin command this window may not use',
      cmd: 'plugin:opener|open_path', args: { path: '/tmp' },
      text: 'Command plugin:opener|open_path not allowed by ACL',
    },
  ];
  for (const r of refusals) {
    test(`invoke rejects ${r.name} with its text`, async () => {
      const out = await driver.run(`async (cmd, args) => {
        try { return { resolved: await window.__KOVABOX__.invoke(cmd, args) }; }
        catch (e) { return { type: typeof e, error: e }; }
      }`, r.cmd, r.args);
      assert.deepEqual(out, { type: 'string', error: r.text });
    });
  }

  test('the scheme serves the page for "/" and for unknown paths, and chunks as scripts', async () => {
    const indexOnDisk = fs.existsSync(path.join(UI_DIST, 'index.html'))
      ? fs.readFileSync(path.join(UI_DIST, 'index.html')) : null;
    const page = await driver.run(pageFetch, '/index.html');
    assert.equal(page.status, 200);
    assert.match(page.type, /^text\/html/);
    if (indexOnDisk) assert.equal(page.sha256, sha256(indexOnDisk), 'index.html as built');

    for (const p of ['/', '/nope', '/index', '/assets/', '/Index.html?window=notch']) {
      const r = await driver.run(pageFetch, p);
      assert.equal(r.status, 200, p);
      assert.match(r.type, /^text\/html/, p);
      assert.equal(r.sha256, page.sha256, `${p} is served index.html`);
    }

    // The entry chunk that index.html loads, and every chunk of the build when it is on disk.
    const html = await driver.run("async () => (await fetch('/index.html')).text()");
    const entry = html.match(/<script[^>]+type="module"[^>]+src="\.?(\/[^"]+\.js)"/)?.[1];
    assert.ok(entry, 'index.html names its entry module');
    const chunks = new Set([entry]);
    const assetsDir = path.join(UI_DIST, 'assets');
    if (indexOnDisk && fs.existsSync(assetsDir)) {
      for (const f of fs.readdirSync(assetsDir)) chunks.add(`/assets/${f}`);
    }
    for (const p of chunks) {
      const r = await driver.run(pageFetch, p);
      assert.equal(r.status, 200, p);
      const ext = path.extname(p);
      const expected = { '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }[ext];
      if (expected) assert.match(r.type, new RegExp(`^${expected.replace('/', '\\/')}`), p);
      assert.notEqual(r.sha256, page.sha256, `${p} is not the page`);
      const onDisk = path.join(UI_DIST, p);
      if (indexOnDisk && fs.existsSync(onDisk)) assert.equal(r.sha256, sha256(fs.readFileSync(onDisk)), `${p} as built`);
    }
  });

  test('a frame of another origin gets no page global and no answer from the shell', async (t) => {
    let served = 0;
    const srv = http.createServer((req, res) => {
      served++;
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>foreign frame</title><p>foreign</p>');
    });
    await new Promise((r) => srv.listen(0, '127.0.0.1', r));
    t.after(() => new Promise((r) => srv.close(r)));
    const frameUrl = `http://127.0.0.1:${srv.address().port}/frame.html`;

    // A listener in the top document counts every delivery of the probe event.
    await driver.run(`async () => {
      window.__probeHits = [];
      await window.__KOVABOX__.listen('frame-probe', (p) => window.__probeHits.push(p));
      await window.__KOVABOX__.invoke('plugin:event|emit', { event: 'frame-probe', payload: 'from-top' });
    }`);
    await until(() => driver.execute('return window.__probeHits.length === 1'), { what: 'the top document emit' });

    await driver.run(`(url) => new Promise((resolve, reject) => {
      const f = document.createElement('iframe');
      f.id = 'foreign-frame';
      f.src = url;
      f.onload = () => resolve();
      f.onerror = () => reject('frame did not load');
      document.body.appendChild(f);
    })`, frameUrl);
    assert.ok(served >= 1, 'the frame was fetched');

    const frame = await driver.findElement('#foreign-frame');
    await driver.switchToFrame(frame);
    try {
      const inFrame = await driver.execute(`
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kovabox;
        const forged = [];
        if (handler) {
          // What a foreign page can try: the message shape without the key, with a guessed key,
          // and with an id that a pending call of the top document might hold.
          for (const key of [undefined, '', 'guess', '0'.repeat(48)]) {
            for (const id of [1, 2, 3, 1000]) {
              const m = { id, cmd: 'plugin:event|emit', args: { event: 'frame-probe', payload: 'forged' } };
              if (key !== undefined) m.key = key;
              handler.postMessage(JSON.stringify(m));
              forged.push(id);
            }
          }
          handler.postMessage({ cmd: 'plugin:event|emit', args: { event: 'frame-probe', payload: 'forged' } });
        }
        return { title: document.title, origin: location.origin, global: typeof window.__KOVABOX__, forged: forged.length };`);
      assert.equal(inFrame.title, 'foreign frame');
      assert.equal(inFrame.global, 'undefined');
      t.diagnostic(`foreign frame posted ${inFrame.forged} forged messages`);
    } finally {
      await driver.switchToFrame(null);
    }

    // A round trip from the top document after the forged messages: the shell has handled them by now.
    await driver.run("() => window.__KOVABOX__.invoke('get_desktop_config')");
    await driver.run("() => window.__KOVABOX__.invoke('plugin:event|emit', { event: 'frame-probe', payload: 'from-top-2' })");
    await until(() => driver.execute('return window.__probeHits.length >= 2'), { what: 'the second top emit' });
    assert.deepEqual(await driver.execute('return window.__probeHits'), ['from-top', 'from-top-2']);
  });
});
