// The real app under WebKitWebDriver: its window, its origin, the page global and the asset scheme.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { APP_ORIGIN, appSkipReason, launchApp, startBackend, until } from '../lib/index.js';

const skip = appSkipReason();
// The web build the binary was packed from: the build tree's ui-dist beside the executable.
const UI_DIST = process.env.KOVA_UI_DIST
  ?? (process.env.KOVABOX_BIN ? path.join(path.dirname(process.env.KOVABOX_BIN), 'ui-dist') : '/nonexistent');

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// Fetches a path of the app's origin from the page; bytes come back as a SHA-256 digest.
const pageFetch = `async (p) => {
  const r = await fetch(p);
  const bytes = new Uint8Array(await r.arrayBuffer());
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return {
    status: r.status,
    type: r.headers.get('content-type') ?? '(no Content-Type)',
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

  test('the main window opens at 960 x 700, resizes, and stops shrinking at 600 x 400', async () => {
    const rect = async () => { const r = await driver.request('GET', driver.s('/window/rect')); return [r.width, r.height]; };
    assert.deepEqual(await rect(), [960, 700]);
    // Each size must be reached: a refused resize fails here.
    const sizes = [{ ask: [800, 500], get: [800, 500] }, { ask: [100, 100], get: [600, 400] }, { ask: [960, 700], get: [960, 700] }];
    for (const { ask, get } of sizes) {
      await driver.request('POST', driver.s('/window/rect'), { width: ask[0], height: ask[1] });
      await until(async () => JSON.stringify(await rect()) === JSON.stringify(get),
        { timeoutMs: 10000, what: `the window at ${get.join(' x ')} after asking for ${ask.join(' x ')}` });
    }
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
    {
      name: 'a listener handle that is not a number',
      cmd: 'plugin:event|listen', args: { event: 'x', handler: 'abc' },
      text: 'invalid args `handler` for command `plugin:event|listen`: invalid type: string "abc", expected u32',
    },
    {
      name: 'a dialog option of the wrong type',
      cmd: 'plugin:dialog|open', args: { options: { directory: 'yes' } },
      text: 'invalid args `options` for command `plugin:dialog|open`: invalid type: string "yes", expected a boolean for `directory`',
    },
    {
      name: 'an emit target label that is not a string',
      cmd: 'plugin:event|emit_to', args: { event: 'x', target: { label: 5 } },
      text: 'invalid args `target` for command `plugin:event|emit_to`: invalid type: integer `5`, expected a string for `label`',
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

  // Every plugin command the pages may call (window show/hide left out: they act on the caller's window).
  const pluginCommands = [
    'app|name', 'app|version', 'app|identifier', 'app|bundle_type',
    'event|listen', 'event|unlisten', 'event|emit', 'event|emit_to',
    'window|is_visible', 'window|is_minimized', 'window|title', 'window|scale_factor', 'window|inner_size',
    'window|outer_position', 'deep-link|get_current', 'dialog|open', 'opener|open_url', 'opener|reveal_item_in_dir',
    'os|arch', 'os|exe_extension', 'os|family', 'os|locale', 'os|os_type', 'os|platform', 'os|version',
    'sentry|breadcrumb', 'sentry|envelope', 'shell|open',
  ];
  const wrongTypes = [
    { event: 5, handler: 'abc', target: { label: 5 }, options: { directory: 'yes', multiple: 1, title: 2, defaultPath: 3 },
      url: 5, path: 5, paths: 5, label: 5, envelope: 5, breadcrumb: 5, payload: 1 },
    { event: 'x', handler: -1, target: [], options: 'all', url: {}, path: [], paths: [5], label: {}, envelope: [], breadcrumb: null },
    { event: 'x', handler: 1.5, target: { label: [] }, options: { directory: null, multiple: 'yes' } },
  ];
  test('wrongly typed arguments to any plugin command are answered, and the shell keeps answering', async () => {
    for (const cmd of pluginCommands) {
      for (const args of wrongTypes) {
        const out = await driver.run(`async (cmd, args) => {
          try { await window.__KOVABOX__.invoke(cmd, args); return 'answered'; }
          catch (e) { return typeof e === 'string' ? 'answered' : String(e); }
        }`, `plugin:${cmd}`, args);
        assert.equal(out, 'answered', `plugin:${cmd} ${JSON.stringify(args)}`);
      }
    }
    assert.equal(await driver.run("() => window.__KOVABOX__.invoke('plugin:app|name')"), 'Kovabox');
  });

  test('the scheme serves the page for "/" and for unknown paths, and chunks as scripts', async () => {
    const indexOnDisk = fs.existsSync(path.join(UI_DIST, 'index.html'))
      ? fs.readFileSync(path.join(UI_DIST, 'index.html')) : null;
    const page = await driver.run(pageFetch, '/index.html');
    assert.equal(page.status, 200);
    assert.match(page.type, /^text\/html/, 'media type of /index.html');
    if (indexOnDisk) assert.equal(page.sha256, sha256(indexOnDisk), 'index.html as built');

    for (const p of ['/', '/nope', '/index', '/assets/', '/Index.html?window=notch']) {
      const r = await driver.run(pageFetch, p);
      assert.equal(r.status, 200, p);
      assert.match(r.type, /^text\/html/, `media type of ${p}`);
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
      if (expected) assert.match(r.type, new RegExp(`^${expected.replace('/', '\\/')}`), `media type of ${p}`);
      assert.notEqual(r.sha256, page.sha256, `${p} is not the page`);
      const onDisk = path.join(UI_DIST, p);
      if (indexOnDisk && fs.existsSync(onDisk)) assert.equal(r.sha256, sha256(fs.readFileSync(onDisk)), `${p} as built`);
    }
  });

  test('a WebSocket from the page reaches a backend with the Origin kovabox://localhost', async (t) => {
    const backend = await startBackend({ port: 0, quiet: true });
    t.after(() => backend.close());
    const pong = await driver.run(`(url) => new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      ws.onerror = () => reject('socket error');
      ws.onopen = () => ws.send(JSON.stringify({ kind: 'ping', id: 'ping_1' }));
      ws.onmessage = (m) => { const f = JSON.parse(m.data); if (f.kind === 'pong') { ws.close(); resolve(f); } };
    })`, `ws://127.0.0.1:${backend.port}`);
    assert.deepEqual(pong, { kind: 'pong', id: 'ping_1' });
    assert.equal(backend.connectionList()[0].origin, APP_ORIGIN);
  });

  // Frames of other origins: a page from an http server on 127.0.0.1 (what the web preview shows)
  // and a sandboxed inline frame (an opaque origin, no navigation needed).
  const foreignFrames = [
    { kind: 'an http page on 127.0.0.1', http: true },
    { kind: 'a sandboxed inline frame', srcdoc: '<!doctype html><title>foreign frame</title><p>opaque origin</p>' },
  ];
  for (const [n, ff] of foreignFrames.entries()) {
    test(`a frame of another origin (${ff.kind}) gets no page global and no answer from the shell`, async (t) => {
      const event = `frame-probe-${n}`;
      const frameId = `foreign-frame-${n}`;
      let served = 0;
      let src = null;
      if (ff.http) {
        const srv = http.createServer((req, res) => {
          served++;
          res.writeHead(200, { 'content-type': 'text/html' });
          res.end('<!doctype html><title>foreign frame</title><p>foreign</p>');
        });
        await new Promise((r) => srv.listen(0, '127.0.0.1', r));
        t.after(() => new Promise((r) => srv.close(r)));
        src = `http://127.0.0.1:${srv.address().port}/frame.html`;
      }

      // A listener in the top document counts every delivery of the probe event.
      await driver.run(`async (event) => {
        window.__probeHits = window.__probeHits || {};
        window.__probeHits[event] = [];
        await window.__KOVABOX__.listen(event, (p) => window.__probeHits[event].push(p));
        await window.__KOVABOX__.invoke('plugin:event|emit', { event, payload: 'from-top' });
      }`, event);
      await until(() => driver.execute('return window.__probeHits[arguments[0]].length === 1', [event]),
        { what: 'the top document emit' });

      await driver.execute(`const [id, src, srcdoc] = arguments;
        const f = document.createElement('iframe');
        f.id = id;
        f.onload = () => { f.dataset.loaded = 'yes'; };
        if (srcdoc) { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = srcdoc; } else f.src = src;
        document.body.appendChild(f);`, [frameId, src, ff.srcdoc ?? null]);
      await until(async () => (await driver.execute(`return document.getElementById(arguments[0]).dataset.loaded`, [frameId])) === 'yes'
        && (!ff.http || served > 0), { timeoutMs: 10000, what: `${ff.kind} to load (fetched ${served} times)` });
      assert.ok(!ff.http || served >= 1, 'the frame was fetched');

      await driver.switchToFrame(await driver.findElement(`#${frameId}`));
      let inFrame;
      try {
        inFrame = await driver.execute(`const event = arguments[0];
          const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kovabox;
          let forged = 0;
          if (handler) {
            // What a foreign page can try: the message shape without the key, with guessed keys,
            // and with ids that a pending call of the top document might hold.
            for (const key of [undefined, '', 'guess', '0'.repeat(48)]) {
              for (const id of [1, 2, 3, 1000]) {
                const m = { id, cmd: 'plugin:event|emit', args: { event, payload: 'forged' } };
                if (key !== undefined) m.key = key;
                handler.postMessage(JSON.stringify(m));
                forged++;
              }
            }
            handler.postMessage({ cmd: 'plugin:event|emit', args: { event, payload: 'forged' } });
            forged++;
          }
          return { title: document.title, global: typeof window.__KOVABOX__, forged };`, [event]);
      } finally {
        await driver.switchToFrame(null);
      }
      assert.equal(inFrame.title, 'foreign frame');
      assert.equal(inFrame.global, 'undefined');
      t.diagnostic(`the foreign frame posted ${inFrame.forged} forged messages`);

      // Round trips from the top document after the forged messages: the shell has handled them by now.
      await driver.run("() => window.__KOVABOX__.invoke('get_desktop_config')");
      await driver.run(`(event) => window.__KOVABOX__.invoke('plugin:event|emit', { event, payload: 'from-top-2' })`, event);
      await until(() => driver.execute('return window.__probeHits[arguments[0]].length >= 2', [event]),
        { what: 'the second top emit' });
      assert.deepEqual(await driver.execute('return window.__probeHits[arguments[0]]', [event]), ['from-top', 'from-top-2']);
    });
  }

  test('malformed, huge and odd IPC input gets a clear error and the shell keeps answering', async () => {
    const out = await driver.run(`async () => {
      const g = window.__KOVABOX__;
      const handler = window.webkit.messageHandlers.kovabox;
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
      // Raw messages without the page global's form or key: dropped without an answer.
      for (const m of ['not json', '{', '[]', '{"cmd":1}', 42, null, { cmd: 'get_desktop_config' }]) {
        try { handler.postMessage(m); } catch (e) { /* the handler itself may refuse a value */ }
      }
      const huge = { config: { blob: 'x'.repeat(8 * 1024 * 1024) } };
      const deep = JSON.parse('['.repeat(5000) + ']'.repeat(5000));
      const circular = {}; circular.self = circular;
      return {
        huge: await settle(g.invoke('save_desktop_config', huge)),
        deep: await settle(g.invoke('save_desktop_config', { config: deep })),
        circular: await settle(g.invoke('save_desktop_config', circular)),
        bytes: await settle(g.invoke('write_desktop_master_secret', new Uint8Array([1, 2, 3]))),
        badName: await settle(g.invoke(12)),
        longName: await settle(g.invoke('x'.repeat(100000))),
        after: await settle(g.invoke('get_desktop_config')),
      };
    }`);
    assert.match(out.huge.error, /^IPC message too large \(\d+ bytes\)$/);
    assert.match(out.deep.error, /^invalid IPC message: nesting deeper than 128 levels/);
    assert.ok(out.circular.error && out.circular.error.length > 0, JSON.stringify(out.circular));
    assert.equal(out.bytes.error,
      'invalid args `hex` for command `write_desktop_master_secret`: command write_desktop_master_secret expected a value for key hex but the IPC call used a bytes payload');
    assert.equal(out.badName.error, 'command name must be a string');
    assert.equal(out.longName.error, `Command ${'x'.repeat(100000)} not found`);
    assert.deepEqual(out.after, { ok: {} });
  });

  test('links for a new window go to the system handler; other schemes and plain clicks do not', async () => {
    // A stand-in browser registered as this user's https handler records what it is asked to open.
    const opened = path.join(app.home, 'opened.txt');
    const apps = path.join(app.home, '.local', 'share', 'applications');
    fs.mkdirSync(apps, { recursive: true });
    fs.writeFileSync(path.join(apps, 'fake-browser.desktop'), [
      '[Desktop Entry]', 'Type=Application', 'Name=Fake browser', 'NoDisplay=true',
      `Exec=/bin/sh -c "printf '%%s\\\\n' \\"\\$1\\" >> ${opened}" sh %u`,
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;', '',
    ].join('\n'));
    const mime = path.join(app.home, '.config', 'mimeapps.list');
    fs.appendFileSync(mime, '\n[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n');
    const out = await driver.run(`async () => {
      const make = (href, target) => {
        const a = document.createElement('a');
        a.href = href; if (target) a.target = target; a.textContent = href;
        document.body.appendChild(a); return a;
      };
      make('https://blank.example/one', '_blank').click();
      make('https://ctrl.example/two').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
      make('file:///etc/passwd', '_blank').click();
      const handled = make('https://handled.example/', '_blank');
      handled.addEventListener('click', (e) => e.preventDefault());
      handled.click();
      return [await window.__KOVABOX__.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }).catch(String),
              location.href];
    }`);
    assert.equal(out[0], 'Not allowed to open url file:///etc/passwd');
    assert.ok(out[1].startsWith(`${APP_ORIGIN}/`), 'the page did not navigate away');
    await until(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean).length >= 2,
      { timeoutMs: 10000, what: 'the handler to be started twice' });
    await new Promise((r) => setTimeout(r, 500));
    const lines = fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean).sort();
    assert.deepEqual(lines, ['https://blank.example/one', 'https://ctrl.example/two']);
  });

  test('an event emitted by the page reaches its listeners with the payload as sent', async () => {
    const got = await driver.run(`async () => {
      const seen = new Promise((resolve) => {
        window.__KOVABOX__.listen('test:order', (p) => resolve(JSON.stringify(p)));
      });
      await new Promise((r) => setTimeout(r, 50));
      await window.__KOVABOX__.invoke('plugin:event|emit', { event: 'test:order', payload: { kind: 'k', fatal: true, exit_code: null } });
      return seen;
    }`);
    assert.equal(got, '{"kind":"k","fatal":true,"exit_code":null}');
  });
});
