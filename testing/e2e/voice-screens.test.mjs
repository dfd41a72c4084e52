// The voice screens in the real app: switching global voice on in the voice tab starts the
// shell's dictation with the stored hotkey (pressed on the X server's own keyboard), a preset
// hotkey and push-to-talk reach the shell's listener, switching off stops it; the notch page
// follows notch:update and resizes its window when its width changes. The chat composer's
// microphone records (WebKit's mock microphone under the driver) and sends the recording for
// transcription.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, sleep, startChat, startVirtualMicrophone, until } from '../lib/index.js';
import { invokeIn } from '../lib/shell-helpers.js';

const skip = appSkipReason()
  ?? (['pulseaudio', 'pactl'].find((p) => {
    try { execFileSync('which', [p], { stdio: 'ignore' }); return false; } catch { return true; }
  }) ? 'pulseaudio missing' : undefined);

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

describe('voice screens', { skip }, () => {
  let app;
  let pulse;
  let dir;

  const invoke = (cmd, args) => invokeIn(app.driver, cmd, args);
  const notch = () => app.driver.run('async () => window.__notch.map((p) => p.type)');
  const keys = (...steps) => execFileSync('/usr/bin/python3', [path.join(fixtures, 'xkeys.py'), ...steps], { env: { ...app.env } });
  const waitNotch = (type, from) => until(async () => (await notch()).slice(from).includes(type),
    { timeoutMs: 20000, what: `notch:update ${type}` });
  const click = (css) => app.driver.run(`async (css) => {
    const el = document.querySelector(css);
    if (!el) throw new Error('no element ' + css);
    el.click();
    return true;
  }`, css);
  const waitFor = (css) => until(async () => app.driver.execute('return document.querySelector(arguments[0]) !== null', [css]),
    { timeoutMs: 15000, what: css });
  // Through the sidebar's button, as a user opens it.
  const openVoiceTab = async () => {
    if (await app.driver.execute('return document.querySelector("[data-global-voice-switch]") !== null')) return;
    await until(async () => app.driver.execute(`
      const b = [...document.querySelectorAll('[data-testid="sidebar"] button')]
        .find((e) => e.textContent.trim() === 'Settings' || e.getAttribute('aria-label') === 'Settings');
      if (b) b.click();
      return Boolean(b);`), { timeoutMs: 20000, what: 'the sidebar\'s settings button' });
    await waitFor('[data-settings-view] [data-tab="voice"]');
    await click('[data-settings-view] [data-tab="voice"]');
    await waitFor('[data-global-voice-switch]');
  };
  const speech = async () => (await app.backend.state()).config?.speech ?? {};
  // Lines of the shell's log matching `re`; the shell logs each voice command it has carried out.
  // The audio library writes its messages in pieces from the recorder's thread, so a shell line
  // can follow the start of one of them on the same line: the patterns are not tied to the line's
  // start. The page's console lines (in the log too) are left out.
  const logged = (re) => app.logs().split('\n').filter((l) => !/ CONSOLE [A-Z]+ /.test(l) && re.test(l)).length;
  // A wait that runs out shows the shell's last voice lines.
  const waitLogged = (re, count, what) => until(() => logged(re) >= count, { timeoutMs: 20000, what }).catch((e) => {
    const lines = app.logs().split('\n').filter((l) => /voice/i.test(l)).slice(-10).join('\n');
    throw new Error(`${e.message}\n--- the shell's voice lines ---\n${lines}`, { cause: e });
  });
  const STARTED = /Native voice input initialized: /;
  const STOPPED = /Native voice input shut down$/;
  const notchWidth = async () => (await invoke('plugin:window|inner_size', { label: 'notch' })).value?.width;

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-voice-screens-'));
    pulse = await startVirtualMicrophone(dir);
    app = await launchApp({ env: { PULSE_SERVER: pulse.server } });
    await app.driver.run(`async () => {
      window.__notch = [];
      await window.__KOVABOX__.listen('notch:update', (e) => window.__notch.push(e && e.payload !== undefined ? e.payload : e));
      return true;
    }`);
  });

  after(async () => {
    await app?.stop();
    await pulse?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('switching global voice on in the voice tab starts dictation on the stored hotkey', async () => {
    await openVoiceTab();
    // Before the switch, the default hotkey does nothing.
    const quiet = (await notch()).length;
    keys('down:Alt_L', 'down:Shift_L', 'tap:v', 'up:Shift_L', 'up:Alt_L');
    await sleep(800);
    assert.equal((await notch()).length, quiet);

    const starts = logged(STARTED);
    await click('[data-global-voice-switch]');
    await until(async () => (await speech()).globalVoiceEnabled === true, { what: 'the stored switch' });
    assert.deepEqual(await speech(), { globalVoiceEnabled: true, globalVoiceHotkey: 'alt+shift+v', globalVoiceMode: 'toggle' });
    const before = (await notch()).length;
    // The page starts the shell's voice path on its own time; once the shell has, its listener hears keys.
    await waitLogged(STARTED, starts + 1, 'the native voice start');
    keys('down:Alt_L', 'down:Shift_L', 'tap:v', 'up:Shift_L', 'up:Alt_L');
    await waitNotch('voice_recording', before);
    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'notch' }), { ok: true, value: true });
    keys('tap:Escape');
    await waitNotch('voice_cancelled', before);
  });

  test('a preset hotkey and push-to-talk reach the shell; switching off stops the listener', async () => {
    // Escape, which cancelled the last recording, also closed the dialog.
    await openVoiceTab();
    await click('[data-hotkey-preset="rightcontrol"]');
    await until(async () => (await speech()).globalVoiceHotkey === 'rightcontrol', { what: 'the stored preset' });
    await click('[data-voice-mode="push-to-talk"]');
    await until(async () => (await speech()).globalVoiceMode === 'push-to-talk', { what: 'the stored mode' });
    // Both reached the shell (as updates, or as a new start that carries them).
    await waitLogged(/Voice hotkey updated: rightcontrol$|Native voice input initialized: shortcut=rightcontrol, /, 1, 'the new hotkey in the shell');
    await waitLogged(/Voice mode updated: push-to-talk$|Native voice input initialized: shortcut=rightcontrol, mode=PushToTalk$/, 1, 'push-to-talk in the shell');

    // Nothing gets typed into the app's own window when the recording ends.
    await app.backend.setAnswer({ channel: 'speech.transcribe', error: 'no speech here' });
    // The old hotkey is gone; holding Right Ctrl records and letting go ends the recording.
    const before = (await notch()).length;
    keys('down:Alt_L', 'down:Shift_L', 'tap:v', 'up:Shift_L', 'up:Alt_L');
    await sleep(800);
    assert.deepEqual((await notch()).slice(before), []);
    keys('down:Control_R');
    await waitNotch('voice_recording', before);
    await sleep(300);
    keys('up:Control_R');
    await until(async () => (await notch()).slice(before).some((t) => t !== 'voice_recording'), { timeoutMs: 20000, what: 'the end on release' });

    await openVoiceTab();
    const stops = logged(STOPPED);
    await click('[data-global-voice-switch]');
    await until(async () => (await speech()).globalVoiceEnabled === false, { what: 'the switch off' });
    assert.equal((await speech()).globalVoiceHotkey, 'rightcontrol');
    await waitLogged(STOPPED, stops + 1, 'the native voice stop');
    const off = (await notch()).length;
    keys('down:Control_R', 'sleep:0.3', 'up:Control_R');
    await sleep(800);
    assert.equal((await notch()).length, off);
  });

  test('the notch page resizes its window to the width of what it shows', async () => {
    const emit = (payload) => invoke('plugin:event|emit', { event: 'notch:update', payload });
    const LONG = 'The speech provider could not be reached, please check the settings';
    const start = await notchWidth();
    await emit({ type: 'voice_error', message: LONG });
    const long = await until(async () => { const w = await notchWidth(); return w >= start + 20 ? w : false; },
      { timeoutMs: 10000, what: `a notch wider than ${start} for a long error` });
    await emit({ type: 'voice_error', message: 'Mic lost' });
    const short = await until(async () => { const w = await notchWidth(); return w <= long - 20 ? w : false; },
      { timeoutMs: 10000, what: `a notch narrower than ${long} for a short error` });
    await emit({ type: 'voice_error', message: LONG });
    let seen = short;
    // `what` is read only on a time-out, so it names the last width seen.
    const what = { toString: () => `the notch back to ${long} from ${short} (last seen ${seen})` };
    await until(async () => Math.abs((seen = await notchWidth()) - long) < 2, { timeoutMs: 10000, what });
  });

  test('the composer\'s microphone records and sends the recording for transcription', async () => {
    const { driver, backend } = app;
    // A user sets up a speech provider; the last test left the backend failing every transcription.
    await backend.clearAnswers('speech.transcribe');
    const { config } = await backend.state();
    const configured = { ...config, speech: { ...config.speech, provider: 'soniox' } };
    await backend.applyScript({ config: configured });
    await backend.pushEvent('config.onConfig', configured);
    if (await driver.execute('return document.querySelector("[data-settings-view]") !== null')) {
      keys('tap:Escape');
      await until(async () => driver.execute('return document.querySelector("[data-settings-view]") === null'),
        { timeoutMs: 10000, what: 'the settings closed' });
    }
    await startChat(driver, path.join(app.home, 'project'));
    const sessionId = await until(async () => driver.execute(
      'return document.querySelector(\'[data-testid=chat-tab-bar] [role=tab][aria-selected=true]:not([data-tab-id^="pending-"])\')?.dataset.tabId ?? null'),
    { timeoutMs: 15000, what: 'the chat tab' });

    const since = (await backend.frames({ dir: 'in', channel: 'speech.transcribe' })).at(-1)?.seq ?? 0;
    // What the composer shows: the recording panel and its clock, or an error.
    const composer = () => driver.execute(`
      const c = document.querySelector('[data-testid=chat-composer]');
      return {
        error: c?.querySelector('[data-testid=voice-error] span')?.textContent ?? null,
        clock: c?.querySelector('[data-testid=voice-recording] .tabular-nums')?.textContent ?? null,
      };`);
    await click('[data-testid=chat-composer] button[aria-label="Start voice input"]');
    let seen;
    const what = { toString: () => `a recording of three seconds (the composer shows ${JSON.stringify(seen)})` };
    await until(async () => {
      seen = await composer();
      return seen.error !== null || seen.clock === '0:03';
    }, { timeoutMs: 15000, what });
    assert.equal(seen.error, null, 'the recorder failed');
    await click('[data-testid=chat-composer] [data-testid=voice-recording] button[aria-label="Send recording"]');

    const frame = await backend.waitFor({ dir: 'in', channel: 'speech.transcribe' }, { timeoutMs: 20000, since });
    const { params } = JSON.parse(frame.text);
    assert.deepEqual(Object.keys(params).sort(), ['audio', 'mimeType', 'sendMode', 'sessionId']);
    // The type the recorder reports: Debian 12's WebKit records AAC in MP4.
    assert.match(params.mimeType, /^audio\/mp4\b/);
    assert.equal(params.sendMode, 'direct');
    assert.equal(params.sessionId, sessionId);
    const audio = Buffer.from(params.audio, 'base64');
    assert.equal(audio.toString('base64'), params.audio);
    assert.equal(audio.toString('latin1', 4, 8), 'ftyp', 'an MP4 file');
    // with samples in it: its media boxes hold data (their size depends on what was heard)
    let samples = 0;
    for (let at = 0; at + 8 <= audio.length;) {
      const size = audio.readUInt32BE(at);
      if (size < 8) break;
      if (audio.toString('latin1', at + 4, at + 8) === 'mdat') samples += size - 8;
      at += size;
    }
    assert.ok(samples > 0, `no samples in ${audio.length} bytes`);
    // Answered: the composer is back to its microphone, with no error.
    await until(async () => driver.execute(`
      const c = document.querySelector('[data-testid=chat-composer]');
      return !!c?.querySelector('button[aria-label="Start voice input"]') && !c.querySelector('[data-testid=voice-error]');`),
    { timeoutMs: 15000, what: 'the composer back to its microphone' });
  });
});
