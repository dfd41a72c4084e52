// The shell's own commands from the real page: desktop.json in a temporary HOME (the legacy
// remote-backend notice, its removal with the exact bytes of the rewrite, parse and read errors),
// the clipboard's file list (set by xclip), and the recording title of the tray icon.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, startProcess, until } from '../lib/index.js';
import { dbusTool, invokeIn, launchShellDriven, startDesktop, trayItem } from '../lib/shell-helpers.js';

const skip = appSkipReason();
const legacy = (remoteSidecar) => JSON.stringify({ remoteSidecar });

// content: the file's bytes (or DIR for a folder, null for no file). show: check_legacy_remote_sidecar's
// showNotice, or an error starting with "failed to parse"/"failed to read". after: the bytes once
// clear_legacy_remote_sidecar has run (undefined: unchanged). log: what get_desktop_config writes.
const DIR = Symbol('a folder');
const cases = [
  { name: 'no file', content: null, show: false },
  { name: 'enabled and a url', content: legacy({ enabled: true, url: 'ws://10.0.0.2:19720' }), show: true, after: '{}' },
  { name: 'an empty url', content: legacy({ enabled: true, url: '' }), show: false, after: '{}' },
  { name: 'a url of one blank', content: legacy({ enabled: true, url: ' ' }), show: true, after: '{}' },
  { name: 'enabled as the string "true"', content: legacy({ enabled: 'true', url: 'ws://h' }), show: false, after: '{}' },
  { name: 'enabled false', content: legacy({ enabled: false, url: 'ws://h' }), show: false, after: '{}' },
  { name: 'no url', content: legacy({ enabled: true }), show: false, after: '{}' },
  { name: 'a url that is not a string', content: legacy({ enabled: true, url: 7 }), show: false, after: '{}' },
  { name: 'remoteSidecar that is not an object', content: '{"remoteSidecar":true,"keep":1}', show: false, after: '{\n  "keep": 1\n}' },
  {
    name: 'other members around it, in the order zeta, remoteSidecar, alpha',
    content: '{"zeta":{"b":1,"a":[1,2.5,"é/x"],"empty":{},"none":[]},"remoteSidecar":{"enabled":true,"url":"ws://h"},"alpha":null}',
    show: true,
    after: '{\n  "alpha": null,\n  "zeta": {\n    "a": [\n      1,\n      2.5,\n      "é/x"\n    ],\n    "b": 1,\n    "empty": {},\n    "none": []\n  }\n}',
    mode: 0o640,
  },
  { name: 'trailing whitespace', content: `${legacy({ enabled: true, url: 'u' })} \n\t\r\n`, show: true, after: '{}' },
  { name: 'no remoteSidecar member', content: '{"b":1,  "a":2}\n', show: false },
  { name: 'an empty object', content: '{}', show: false },
  { name: 'a top-level array', content: '[1, 2]\n', show: false, log: /^\[desktop_config\] parse error, using defaults: .+/ },
  { name: 'an empty array', content: '[]', show: false },
  { name: 'a top-level string', content: '"remoteSidecar"', show: false, log: /^\[desktop_config\] parse error, using defaults: .+/ },
  { name: 'malformed JSON', content: '{"remoteSidecar": ', show: 'failed to parse', log: /^\[desktop_config\] parse error, using defaults: .*parse error at line 1, column 19/ },
  { name: 'text after the value', content: '{} x', show: 'failed to parse', log: /^\[desktop_config\] parse error, using defaults: .+/ },
  { name: 'an empty file', content: '', show: 'failed to parse', log: /^\[desktop_config\] parse error, using defaults: .+/ },
  { name: 'a folder named desktop.json', content: DIR, show: 'failed to read', log: /^\[desktop_config\] read error: .+/ },
];

describe('desktop.json through the page', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let file;
  const stderr = () => app.driverProc.stdout + app.driverProc.stderr;

  before(async () => {
    desk = await startDesktop({ power: null });
    app = await launchShellDriven(desk);
    file = path.join(desk.sandbox.kovaDir, 'desktop.json');
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  function place(content, mode) {
    fs.rmSync(file, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    if (content === DIR) fs.mkdirSync(file);
    else if (content !== null) fs.writeFileSync(file, content, { mode: mode ?? 0o600 });
    if (mode) fs.chmodSync(file, mode);
  }

  const snapshot = () => {
    if (!fs.existsSync(file)) return null;
    return fs.statSync(file).isDirectory() ? DIR : fs.readFileSync(file, 'utf8');
  };

  for (const c of cases) {
    test(`${c.name}`, async (t) => {
      place(c.content, c.mode);
      const check = await invokeIn(app.driver, 'check_legacy_remote_sidecar');
      if (typeof c.show === 'boolean') {
        assert.deepEqual(check, { ok: true, value: { showNotice: c.show } });
        // The answer is exactly the one member.
        const text = await app.driver.run("async () => JSON.stringify(await window.__KOVABOX__.invoke('check_legacy_remote_sidecar'))");
        assert.equal(text, JSON.stringify({ showNotice: c.show }));
      } else {
        assert.equal(check.ok, false);
        assert.equal(typeof check.error, 'string');
        assert.ok(check.error.startsWith(`${c.show} ${file}: `), check.error);
        assert.ok(check.error.length > `${c.show} ${file}: `.length, check.error);
        t.diagnostic(check.error);
      }

      // get_desktop_config is {} whatever the file holds, and says why on stderr.
      const logFrom = stderr().length;
      assert.deepEqual(await invokeIn(app.driver, 'get_desktop_config'), { ok: true, value: {} });
      if (c.log) {
        await until(() => stderr().slice(logFrom).includes('[desktop_config]'), { what: 'the log line' });
        const lines = stderr().slice(logFrom).split('\n').filter((l) => l.startsWith('[desktop_config]'));
        assert.equal(lines.length, 1, lines.join('\n'));
        assert.match(lines[0], c.log);
      }

      const before = snapshot();
      const clear = await invokeIn(app.driver, 'clear_legacy_remote_sidecar');
      if (typeof c.show === 'boolean') assert.deepEqual(clear, { ok: true, value: null });
      else assert.deepEqual(clear, check, 'the same error as the check');
      const now = snapshot();
      if (c.after === undefined) {
        assert.equal(now, before, 'the file is left as it was');
        if (c.content === null) assert.equal(fs.existsSync(file), false, 'no file is created');
      } else {
        assert.equal(now, c.after);
        if (c.mode) assert.equal(fs.statSync(file).mode & 0o777, c.mode, 'the rewrite keeps the mode');
        assert.deepEqual(await invokeIn(app.driver, 'check_legacy_remote_sidecar'), { ok: true, value: { showNotice: false } });
      }
      if (c.log === undefined) {
        assert.ok(!stderr().slice(logFrom).includes('[desktop_config]'), 'nothing logged for a file that reads');
      }
    });
  }

  test('save_desktop_config writes exactly {} over a legacy setting, and creates the file when absent', async () => {
    for (const content of [legacy({ enabled: true, url: 'ws://h' }), null]) {
      // Without a file, without even ~/.kova: the folder is made too.
      if (content === null) fs.rmSync(desk.sandbox.kovaDir, { recursive: true, force: true });
      else place(content);
      assert.deepEqual(await invokeIn(app.driver, 'save_desktop_config', { config: { remoteSidecar: { enabled: true, url: 'x' } } }),
        { ok: true, value: null });
      assert.equal(fs.readFileSync(file, 'utf8'), '{}');
      assert.deepEqual(await invokeIn(app.driver, 'check_legacy_remote_sidecar'), { ok: true, value: { showNotice: false } });
    }
  });

  test('the accessibility permission commands answer true', async () => {
    for (const cmd of ['check_accessibility_permission', 'request_accessibility_permission']) {
      assert.deepEqual(await invokeIn(app.driver, cmd), { ok: true, value: true }, cmd);
    }
  });
});

const NOT_AVAILABLE = 'The clipboard contents were not available in the requested format or the clipboard is empty.';

describe('the clipboard and the tray through the page', { skip: skip ?? false }, () => {
  let desk;
  let app;

  before(async () => {
    desk = await startDesktop({ power: null });
    app = await launchShellDriven(desk);
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  // Holds the clipboard with `text` as `target` until the test ends (xclip stays the owner).
  async function ownClipboard(t, target, text) {
    const src = path.join(desk.sandbox.root, `clip-${Date.now()}`);
    fs.writeFileSync(src, text);
    const proc = startProcess('xclip', ['-quiet', '-selection', 'clipboard', '-t', target, '-i', src], {
      env: desk.fullEnv(), name: 'xclip',
    });
    t.after(() => proc.stop(1000));
    await until(async () => {
      const p = startProcess('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { env: desk.fullEnv(), name: 'xclip -o' });
      await p.exit;
      return p.stdout.includes(target);
    }, { what: 'xclip to own the clipboard' });
  }

  test('an empty clipboard: the not-available text', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'read_clipboard_file_paths'), { ok: false, error: NOT_AVAILABLE });
  });

  test('a clipboard holding only text: the not-available text', async (t) => {
    await ownClipboard(t, 'UTF8_STRING', '/tmp/looks-like-a-path.txt');
    assert.deepEqual(await invokeIn(app.driver, 'read_clipboard_file_paths'), { ok: false, error: NOT_AVAILABLE });
  });

  test('a clipboard holding two copied files: their paths in order', async (t) => {
    const dir = path.join(desk.sandbox.root, 'copied files');
    fs.mkdirSync(dir);
    const a = path.join(dir, 'a b.txt');
    const b = path.join(dir, 'résumé.md');
    fs.writeFileSync(a, 'a');
    fs.writeFileSync(b, 'b');
    const uri = (p) => `file://${p.split('/').map(encodeURIComponent).join('/')}`;
    await ownClipboard(t, 'text/uri-list', `${uri(a)}\r\n${uri(b)}\r\n`);
    assert.deepEqual(await invokeIn(app.driver, 'read_clipboard_file_paths'), { ok: true, value: [a, b] });
  });

  test('set_global_voice_recording switches the tray title and back', async () => {
    const item = await trayItem(desk);
    for (const [recording, title] of [[true, 'Kovabox - Recording...'], [false, 'Kovabox'], [true, 'Kovabox - Recording...'], [false, 'Kovabox']]) {
      assert.deepEqual(await invokeIn(app.driver, 'set_global_voice_recording', { recording }), { ok: true, value: null });
      await until(async () => (await dbusTool(desk, 'props', item)).Title === title, { what: `the title "${title}"` });
    }
  });
});
