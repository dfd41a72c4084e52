// The notch window is made once the main page has started up and settled (or by a fallback a while
// after its load, for a page slow to start up), and its page runs in the main view's web process;
// when that process crashes, both pages come back, again in one process, also while the notch
// window is showing a dictation.
// The app runs without WebDriver (whose session ends with a crashed page); its start-up stamps
// (KOVA_STARTUP_TRACE) tell when a page has rendered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, pidsWithMarker, startVirtualMicrophone, until } from '../lib/index.js';
import { startDesktop, startShellDirect } from '../lib/shell-helpers.js';

const skip = appSkipReason();
const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

function webProcesses(desk) {
  return pidsWithMarker(desk.sandbox.marker).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
  });
}

describe('the shared web process', { skip: skip ?? false }, () => {
  let desk;
  let app;
  const log = () => app.proc.stderr;
  const pageSockets = async () => (await app.backend.connections()).filter((c) => c.origin === 'kovabox://localhost').length;

  before(async () => {
    desk = await startDesktop({ power: null });
    app = await startShellDirect(desk, { env: { KOVA_STARTUP_TRACE: '1' } });
    await app.backend.waitUntilUp();
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  test('the notch window comes after the main page has started up, its page in the same web process', async () => {
    await app.waitForStderr(/^kova-startup first-render:main /m, 30000);
    await app.waitForStderr(/^kova-startup first-render:notch /m, 30000);
    const lines = log().split('\n');
    const at = (prefix) => lines.findIndex((l) => l.startsWith(prefix));
    const stampMs = (i) => Number(lines[i].split(' ')[2]);
    const created = at('Notch window created: ');
    const startedUp = at('kova-startup ipc:main:check_legacy_remote_sidecar ');
    const loaded = at('kova-startup load-finished:main ');
    const fellBack = at('kova-startup deferred-windows:fallback ');
    if (fellBack >= 0 && fellBack < created) {
      // A page that has not begun its start-up 5 s after its load (a loaded machine) does not keep
      // the notch away: the fallback makes it, no sooner than that after the load. A start-up that
      // has begun is left to make it.
      assert.ok(loaded >= 0 && loaded < fellBack, 'the fallback comes after the main page has loaded');
      assert.ok(startedUp < 0 || startedUp > fellBack, 'no fallback once the main page has begun its start-up');
      assert.ok(stampMs(fellBack) - stampMs(loaded) >= 4900, 'the fallback waited its time after the load');
    } else {
      assert.ok(startedUp >= 0 && created > startedUp, 'made after the main page began its start-up towards the backend');
    }
    assert.equal(lines.filter((l) => l.startsWith('Notch window created: ')).length, 1, 'made once');
    assert.equal(webProcesses(desk).length, 1, 'one web process for both pages');
    await until(async () => (await pageSockets()) >= 1, { timeoutMs: 30000, what: 'the main page socket' });
  });

  test('a crash of that process brings both pages back', async () => {
    const [web] = webProcesses(desk);
    const before = await pageSockets();
    process.kill(web, 'SIGKILL');
    await app.waitForStderr(/web process of window main crashed; reloading its page/, 20000);
    await app.waitForStderr(/web process of window notch crashed; reloading its page/, 20000);
    // Each page ran its scripts and drew again; the main one opened a new socket to the sidecar.
    await app.waitForStderr(/^kova-startup first-render:main#2 /m, 30000);
    await app.waitForStderr(/^kova-startup first-render:notch#2 /m, 30000);
    await until(async () => (await pageSockets()) > before, { timeoutMs: 30000, what: 'a new page socket' });
    // Both pages are back in one new process.
    const now = webProcesses(desk);
    assert.equal(now.length, 1, 'one web process for both pages again');
    assert.ok(!now.includes(web), 'a new web process');
    assert.equal(app.proc.exited, false);
  });

  test('a page that keeps crashing is left showing what happened, with a reload at hand', async () => {
    const renders = () => log().split('\n').filter((l) => /^kova-startup first-render:main[# ]/.test(l)).length;
    const gaveUp = /web process of window main crashed again; not reloading its page/;
    // Crashes within a minute are reloaded a few times, then no more.
    for (let i = 0; i < 6 && !gaveUp.test(log()); i++) {
      const drawn = renders();
      await until(() => webProcesses(desk).length === 1, { timeoutMs: 30000, what: 'the web process' });
      const [web] = webProcesses(desk);
      process.kill(web, 'SIGKILL');
      await until(() => gaveUp.test(log()) || renders() > drawn, { timeoutMs: 30000, what: 'a reload or the end of reloads' });
    }
    assert.match(log(), gaveUp);
    // The window shows why in a page of its own (a new web process) with its Reload button
    // focused: Enter brings the app's page back, which connects to the backend again.
    await until(() => webProcesses(desk).length === 1, { timeoutMs: 30000, what: 'the explanation page' });
    const sockets = await pageSockets();
    const xdotool = (...a) => execFileSync('xdotool', a, { env: desk.fullEnv(), stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    const main = xdotool('search', '--onlyvisible', '--pid', String(app.proc.pid), '--name', '^Kovabox$').trim().split('\n')[0];
    for (let i = 0; i < 20 && (await pageSockets()) <= sockets; i++) {
      xdotool('windowfocus', '--sync', main, 'key', 'Return');
      await until(async () => (await pageSockets()) > sockets, { timeoutMs: 1500, what: 'the page back' }).catch(() => {});
    }
    assert.ok((await pageSockets()) > sockets, 'the page came back after Reload');
    assert.equal(app.proc.exited, false);
  });
});

describe('a crash while the notch window shows a dictation', {
  skip: skip ?? (['pulseaudio', 'pactl'].find((p) => {
    try { execFileSync('which', [p], { stdio: 'ignore' }); return false; } catch { return true; }
  }) ? 'pulseaudio missing' : false),
}, () => {
  let desk;
  let app;
  let pulse;
  const log = () => app.proc.stderr;

  before(async () => {
    desk = await startDesktop({ power: null });
    pulse = await startVirtualMicrophone(fs.mkdtempSync(path.join(desk.sandbox.root, 'pulse-')));
    // The page starts dictation on its own, as with the setting on.
    const script = path.join(desk.sandbox.root, 'voice-on.json');
    fs.writeFileSync(script, JSON.stringify({
      config: { speech: { globalVoiceEnabled: true, globalVoiceHotkey: 'alt+shift+v', globalVoiceMode: 'toggle' } },
    }));
    app = await startShellDirect(desk, { env: { KOVA_STARTUP_TRACE: '1', PULSE_SERVER: pulse.server, KOVA_TEST_SCRIPT: script } });
    await app.backend.waitUntilUp();
  });

  after(async () => {
    if (app) await app.stop();
    await pulse?.stop();
    if (desk) await desk.stop();
  });

  test('both pages come back once, the notch page into its window that is showing', async () => {
    await app.waitForStderr(/^kova-startup first-render:notch /m, 30000);
    await app.waitForStderr(/^Native voice input initialized: /m, 30000);
    execFileSync('/usr/bin/python3', [path.join(fixtures, 'xkeys.py'), 'down:Alt_L', 'down:Shift_L', 'tap:v', 'up:Shift_L', 'up:Alt_L'],
      { env: desk.fullEnv() });
    await app.waitForStderr(/^AudioRecorder: recording started$/m, 20000);
    await app.waitForStderr(/^kova-startup window:notch /m, 20000);
    const [web] = webProcesses(desk);
    process.kill(web, 'SIGKILL');
    // A view put into a window that shows, before its page has committed, took the new process down
    // again at once, and so on until the shell gave up.
    const gaveUp = /web process of window \w+ crashed again; not reloading its page/;
    await until(() => gaveUp.test(log()) || (/^kova-startup first-render:main#2 /m.test(log()) && /^kova-startup first-render:notch#2 /m.test(log())),
      { timeoutMs: 60000, what: 'both pages drawn again' });
    assert.deepEqual(log().split('\n').filter((l) => /web process of window/.test(l)).sort(), [
      'the web process of window main crashed; reloading its page',
      'the web process of window notch crashed; reloading its page',
    ]);
    const now = webProcesses(desk);
    assert.equal(now.length, 1, 'one web process for both pages again');
    assert.ok(!now.includes(web), 'a new web process');
    assert.equal(app.proc.exited, false);
  });
});
