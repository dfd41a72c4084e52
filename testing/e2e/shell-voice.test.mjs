// Global dictation in the real app, as a user does it: a virtual microphone (PulseAudio null
// sink) hears spoken audio, the hotkey is pressed on the X server's own keyboard, the test
// backend answers speech.transcribe, and the text arrives in a focused window of another program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, sleep, startProcess, startVirtualMicrophone, until } from '../lib/index.js';

const skip = appSkipReason()
  ?? (['pulseaudio', 'paplay', 'espeak-ng', 'sox', 'xclip'].find((p) => {
    try { execFileSync('which', [p], { stdio: 'ignore' }); return false; } catch { return true; }
  }) ? 'pulseaudio, espeak-ng, sox or xclip missing' : undefined);

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
const HOTKEY = ['down:Alt_L', 'down:Shift_L', 'tap:v', 'up:Shift_L', 'up:Alt_L'];
const TRANSCRIPT = 'Hello 世界\nsecond line';

// Seconds from the first to the last sample above a small level, in a 16-bit mono WAV.
function voicedSeconds(wav, rate) {
  let first = -1;
  let last = -1;
  for (let i = 44; i + 1 < wav.length; i += 2) {
    if (Math.abs(wav.readInt16LE(i)) < 300) continue;
    if (first < 0) first = i;
    last = i;
  }
  return first < 0 ? 0 : (last - first) / 2 / rate;
}

// The notch:update payloads the main page has seen.
const collectNotch = `async () => {
  window.__notch = [];
  await window.__KOVABOX__.listen('notch:update', (e) => window.__notch.push(e && e.payload !== undefined ? e.payload : e));
  return true;
}`;

describe('global dictation', { skip }, () => {
  let app;
  let pulse;
  let target;
  let dir;
  let pulseEnv;
  let typedFile;

  const invoke = (cmd, args = {}) => app.driver.run(
    `async (cmd, args) => { try { return { ok: true, value: await window.__KOVABOX__.invoke(cmd, args) }; }
      catch (e) { return { ok: false, error: e }; } }`, cmd, args);
  const notch = async () => (await app.driver.run('async () => window.__notch.map((p) => p.message ? p.type + ":" + p.message : p.type)'));
  const keys = (steps) => execFileSync('/usr/bin/python3', [path.join(fixtures, 'xkeys.py'), ...steps],
    { env: { ...app.env } });
  const typed = () => (fs.existsSync(typedFile) ? fs.readFileSync(typedFile, 'utf8') : '');
  const pactl = (...a) => execFileSync('pactl', a, { env: pulseEnv }).toString().trim();
  const waitNotch = (type, from = 0) => until(async () => (await notch()).slice(from).some((t) => t.startsWith(type)),
    { timeoutMs: 20000, what: `notch:update ${type}` });

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-voice-'));
    pulse = await startVirtualMicrophone(dir);
    pulseEnv = pulse.env;
    execFileSync('espeak-ng', ['-w', path.join(dir, 'speech.wav'), 'Hello from the virtual microphone. This is a test.']);
    execFileSync('sox', [path.join(dir, 'speech.wav'), '-r', '48000', '-c', '1', '-b', '16', path.join(dir, 'speech48.wav')]);

    app = await launchApp({ env: { PULSE_SERVER: pulse.server } });
    await app.backend.applyScript({ speech: { transcript: TRANSCRIPT } });
    assert.equal(await app.driver.run(collectNotch), true);
    typedFile = path.join(dir, 'typed.txt');
    target = startProcess('/usr/bin/python3', [path.join(fixtures, 'type_target.py'), typedFile],
      { env: app.env, name: 'type-target' });
    await target.waitForOutput(/ready/, 15000);
  });

  after(async () => {
    await target?.stop();
    await app?.stop();
    await pulse?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('init_native_voice starts the path with the PulseAudio microphone', async () => {
    assert.deepEqual(await invoke('init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }), { ok: true, value: null });
    assert.deepEqual(await invoke('init_native_voice', { shortcut: 'alt+', mode: 'toggle' }), { ok: false, error: 'unknown key: ' });
    // The refused call changed nothing; start again for the tests below.
    assert.deepEqual(await invoke('init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }), { ok: true, value: null });
  });

  test('starting and stopping the native path leave the shell answering meanwhile', async () => {
    // Each start stops the previous coordinator and recorder and opens the microphone, which takes
    // a while; the shell's main thread answers other calls all the time. While a call held the
    // main thread, no other call could be answered before it.
    const runs = [];
    for (const cmd of ['init_native_voice', 'init_native_voice', 'shutdown_native_voice', 'init_native_voice']) {
      runs.push(await app.driver.run(`async (cmd) => {
        const k = window.__KOVABOX__;
        const t0 = performance.now();
        let settled = false;
        const call = k.invoke(cmd, { shortcut: 'alt+shift+v', mode: 'toggle' }).then((v) => { settled = true; return v; });
        let longest = 0;
        let answered = 0;
        while (!settled) {
          const s = performance.now();
          await k.invoke('plugin:window|is_visible', { label: 'main' });
          longest = Math.max(longest, performance.now() - s);
          if (!settled) answered += 1;
        }
        return { cmd, value: await call, ms: Math.round(performance.now() - t0), longest: Math.round(longest), answered };
      }`, cmd));
    }
    for (const r of runs) assert.equal(r.value, null, JSON.stringify(r));
    // Calls answered while one of these ran: none can be while it holds the main thread.
    assert.ok(runs.some((r) => r.answered > 0), `nothing was answered meanwhile: ${JSON.stringify(runs)}`);
    for (const r of runs.filter((x) => x.ms >= 200)) {
      assert.ok(r.answered > 0, `the shell did not answer while ${r.cmd} ran: ${JSON.stringify(r)}`);
    }
  });

  test('a spoken dictation is sent as 16 kHz WAV and typed into the focused window', async () => {
    const before = (await notch()).length;
    keys(HOTKEY);
    await waitNotch('voice_recording', before);
    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'notch' }), { ok: true, value: true });
    // Speak once the microphone is open.
    await until(() => pactl('list', 'short', 'source-outputs') !== '', { what: 'the recording stream' });
    execFileSync('paplay', ['--device=vspk', path.join(dir, 'speech48.wav')], { env: pulseEnv });
    keys(HOTKEY);
    const frame = await app.backend.waitFor({ dir: 'in', channel: 'speech.transcribe' }, { timeoutMs: 20000 });
    const req = JSON.parse(frame.text);
    assert.deepEqual(Object.keys(req), ['channel', 'id', 'kind', 'params']);
    assert.deepEqual(Object.keys(req.params), ['audio', 'mimeType', 'sendMode']);
    assert.match(req.id, /^rv_\d+$/);
    assert.equal(req.kind, 'request');
    assert.equal(req.params.mimeType, 'audio/wav');
    assert.equal(req.params.sendMode, 'edit');
    assert.equal(frame.text, JSON.stringify(req));  // compact
    const wav = Buffer.from(req.params.audio, 'base64');
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.deepEqual([wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)], [1, 1, 16000, 16]);
    assert.equal(wav.readUInt32LE(40), wav.length - 44);
    const samples = (wav.length - 44) / 2;
    assert.ok(samples > 16000 * 2, `${samples} samples`);
    let peak = 0;
    for (let i = 44; i < wav.length; i += 2) peak = Math.max(peak, Math.abs(wav.readInt16LE(i)));
    assert.ok(peak > 8000, `the speech is in the recording (peak ${peak})`);
    // Nothing of the speech is lost at the start or the end.
    const spoken = voicedSeconds(fs.readFileSync(path.join(dir, 'speech48.wav')), 48000);
    assert.ok(voicedSeconds(wav, 16000) > spoken - 0.05, `${voicedSeconds(wav, 16000)} s of ${spoken} s of speech recorded`);

    await until(() => typed() === TRANSCRIPT, { timeoutMs: 15000, what: `typed text (now ${JSON.stringify(typed())})` });
    await waitNotch('voice_done', before);
    const seen = (await notch()).slice(before);
    assert.deepEqual(seen, ['voice_recording', 'voice_transcribing', 'voice_done']);
    const clip = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: app.env }).toString();
    assert.equal(clip, TRANSCRIPT);
  });

  test('Escape cancels a recording and nothing is sent or typed', async () => {
    const before = (await notch()).length;
    const frames = (await app.backend.frames({ dir: 'in', channel: 'speech.transcribe' })).length;
    const text = typed();
    keys(HOTKEY);
    await waitNotch('voice_recording', before);
    keys(['tap:Escape']);
    await waitNotch('voice_cancelled', before);
    await sleep(500);
    assert.equal((await app.backend.frames({ dir: 'in', channel: 'speech.transcribe' })).length, frames);
    assert.equal(typed(), text);
  });

  test('a backend error shows in the notch and types nothing', async () => {
    await app.backend.setAnswer({ channel: 'speech.transcribe', error: 'speech provider failed', once: true });
    const before = (await notch()).length;
    const text = typed();
    keys(HOTKEY);
    await waitNotch('voice_recording', before);
    execFileSync('paplay', ['--device=vspk', path.join(dir, 'speech48.wav')], { env: pulseEnv });
    keys(HOTKEY);
    await waitNotch('voice_error', before);
    assert.deepEqual((await notch()).slice(before), ['voice_recording', 'voice_transcribing', 'voice_error:speech provider failed']);
    assert.equal(typed(), text);
  });

  test('text with a control character is refused by inject_text_via_clipboard', async () => {
    const text = typed();
    assert.deepEqual(await invoke('inject_text_via_clipboard', { text: 'a\u001bb' }),
      { ok: false, error: 'text contains the control character U+001B' });
    await sleep(300);
    assert.equal(typed(), text);
  });

  test('a long text is typed while the shell keeps answering, and a text over the limit is refused', async () => {
    const text = typed();
    // 3,000 characters: 12,000 key events, far more than one turn of the shell's loop.
    const long = 'Dictated text, typed key by key. '.repeat(91).slice(0, 3000);
    const order = await app.driver.run(`async (long) => {
      const order = [];
      const typing = window.__KOVABOX__.invoke('inject_text_via_clipboard', { text: long }).then(() => order.push('typed'));
      await window.__KOVABOX__.invoke('plugin:window|is_visible', { label: 'main' });
      order.push('answered');
      await typing;
      return order;
    }`, long);
    assert.deepEqual(order, ['answered', 'typed']);
    await until(() => typed() === text + long, { timeoutMs: 30000, what: 'the long text in the window' });
    assert.deepEqual(await invoke('inject_text_via_clipboard', { text: 'a'.repeat(10001) }),
      { ok: false, error: 'text too long to type: more than 10000 characters' });
    await sleep(300);
    assert.equal(typed(), text + long);
  });

  test('typing into the app itself leaves its page answering, and one text is typed at a time', async () => {
    const xdotool = (...a) => execFileSync('xdotool', a, { env: app.env }).toString().trim();
    const windowNamed = (name) => xdotool('search', '--onlyvisible', '--name', name).split('\n')[0];
    // 3,000 different CJK characters: every one is off the layout, the spare keys are remapped
    // again and again, as for a long Chinese dictation.
    let long = '';
    for (let i = 0; i < 3000; i += 1) long += String.fromCodePoint(0x4E00 + i * 5);
    await app.driver.run(`() => {
      const t = document.createElement('textarea');
      t.id = 'typed-here';
      t.style.cssText = 'position:fixed;top:0;left:0;width:300px;height:100px;z-index:99999';
      document.body.appendChild(t);
      t.focus();
      return true;
    }`);
    xdotool('windowfocus', '--sync', windowNamed('^Kovabox$'));
    await until(() => app.driver.run('() => document.hasFocus() && document.activeElement?.id === "typed-here"'),
      { what: 'the page\'s text area to have the keyboard focus' });
    const started = await app.driver.run(`async (long) => {
      const k = window.__KOVABOX__;
      window.__typing = k.invoke('inject_text_via_clipboard', { text: long }).then(() => 'typed', (e) => String(e));
      // Asked while that one types: refused at once, not queued behind it.
      try { await k.invoke('inject_text_via_clipboard', { text: 'second' }); return 'accepted'; } catch (e) { return String(e); }
    }`, long);
    assert.equal(started, 'another text is still being typed');
    // The page answers all along; before, it went unanswered for as long as the typing took.
    // Both ways a page is answered: by the driver, and by the shell through its own bridge.
    let longest = 0;
    let length = 0;
    const t0 = Date.now();
    await until(async () => {
      const t = Date.now();
      const r = await app.driver.run(`async () => {
        const s = performance.now();
        await window.__KOVABOX__.invoke('plugin:window|is_visible', { label: 'main' });
        return { length: document.getElementById('typed-here').value.length, shell: performance.now() - s };
      }`);
      length = r.length;
      longest = Math.max(longest, Date.now() - t, r.shell);
      return length === long.length;
    }, { timeoutMs: 120000, what: `the text typed into the page (${length} of ${long.length})` });
    console.log(`# ${long.length} characters typed into the app in ${Date.now() - t0} ms; the page answered within ${longest} ms`);
    assert.equal(await app.driver.run('async () => window.__typing'), 'typed');
    assert.equal(await app.driver.run('() => document.getElementById("typed-here").value'), long);
    assert.ok(longest < 3000, `the page took ${longest} ms to answer while it received the text`);
    await app.driver.run('() => { document.getElementById("typed-here").remove(); return true; }');
    xdotool('windowfocus', '--sync', windowNamed('^type target$'));
  });

  test('a microphone that goes away mid-recording ends it with an error, and the next one works', async () => {
    const appLog = () => app.driverProc.stdout + app.driverProc.stderr;
    const frames = (await app.backend.frames({ dir: 'in', channel: 'speech.transcribe' })).length;
    const text = typed();
    let before = (await notch()).length;
    keys(HOTKEY);
    await waitNotch('voice_recording', before);
    // Let audio flow first, so that the loss happens under a running stream.
    execFileSync('paplay', ['--device=vspk', path.join(dir, 'speech48.wav')], { env: pulseEnv });
    const logFrom = appLog().length;
    pactl('unload-module', 'module-null-sink');
    await waitNotch('voice_error', before);
    assert.deepEqual((await notch()).slice(before), ['voice_recording', 'voice_error:audio stream error: input device lost']);
    // The app still answers and runs: the notch hides once it has shown the error. Meanwhile the
    // audio system has not flooded the log, and nothing was sent or typed.
    await until(async () => (await invoke('plugin:window|is_visible', { label: 'notch' })).value === false,
      { timeoutMs: 20000, what: 'the notch to hide after the error' });
    const logged = appLog().slice(logFrom);
    assert.ok(logged.length < 4000, `${logged.length} bytes logged after the loss:\n${logged.slice(-2000)}`);
    assert.equal((await app.backend.frames({ dir: 'in', channel: 'speech.transcribe' })).length, frames);
    assert.equal(typed(), text);

    // With no microphone a dictation ends with the error at once; with one back it works again.
    const noMicrophone = async () => {
      const from = (await notch()).length;
      keys(HOTKEY);
      await waitNotch('voice_error', from);
      assert.deepEqual((await notch()).slice(from), ['voice_recording', 'voice_error:no input device available']);
    };
    await noMicrophone();
    pactl('load-module', 'module-null-sink', 'sink_name=vspk');
    before = (await notch()).length;
    keys(HOTKEY);
    await waitNotch('voice_recording', before);
    execFileSync('paplay', ['--device=vspk', path.join(dir, 'speech48.wav')], { env: pulseEnv });
    keys(HOTKEY);
    // The outcome first: a dictation that typed nothing says why in the notch.
    await until(async () => (await notch()).slice(before).some((t) => /^voice_(done|error|cancelled)/.test(t)),
      { timeoutMs: 30000, what: 'the dictation to end' });
    assert.deepEqual((await notch()).slice(before), ['voice_recording', 'voice_transcribing', 'voice_done']);
    await until(() => typed() === text + TRANSCRIPT, { timeoutMs: 20000, what: `typed text (now ${JSON.stringify(typed())})` });

    // A microphone that goes away between dictations: the next one says so (it does not hang).
    pactl('unload-module', 'module-null-sink');
    await noMicrophone();
    pactl('load-module', 'module-null-sink', 'sink_name=vspk');
  });

  test('without a microphone init_native_voice returns the recorder\'s error', async () => {
    assert.deepEqual(await invoke('shutdown_native_voice'), { ok: true, value: null });
    await pulse.stop();  // no sound server, so no input device
    const before = (await notch()).length;
    assert.deepEqual(await invoke('init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }),
      { ok: false, error: 'no input device available' });
    keys(HOTKEY);  // nothing listens for the hotkey now
    await sleep(500);
    assert.equal((await notch()).length, before);
  });
  test('the shortcut voice path: a global shortcut starts and stops, Escape cancels', async () => {
    await app.driver.run(`async () => {
      window.__shortcut = [];
      await window.__KOVABOX__.listen('notch:update', (e) => window.__shortcut.push(e && e.payload !== undefined ? e.payload : e));
      await window.__KOVABOX__.listen('notch:voice_command', (e) => window.__shortcut.push(e && e.payload !== undefined ? e.payload : e));
      return true;
    }`);
    const seen = () => app.driver.run('async () => JSON.stringify(window.__shortcut)');
    const xdotool = (...a) => execFileSync('xdotool', a, { env: app.env });
    assert.deepEqual(await invoke('register_global_voice_hotkey', { shortcut: 'ctrl+alt+' }),
      { ok: false, error: 'invalid shortcut: ctrl+alt+' });
    assert.deepEqual(await invoke('register_global_voice_hotkey', { shortcut: 'Ctrl+Alt+Space' }), { ok: true, value: null });
    xdotool('key', 'ctrl+alt+space');
    await until(async () => (await seen()).includes('"start"'), { what: 'start' });
    assert.equal(await seen(), '[{"type":"voice_recording","elapsed":0},{"action":"start"}]');
    // Presses of the shortcut less than 300 ms apart count as one: this is the next press.
    await sleep(400);
    xdotool('key', 'ctrl+alt+space');
    await until(async () => (await seen()).includes('"stop"'), { what: 'stop' });
    // The page did the work and reports the end, then a new recording is cancelled with Escape.
    assert.deepEqual(await invoke('sync_voice_state', { recording: false, processing: false }), { ok: true, value: null });
    assert.deepEqual(await invoke('register_voice_cancel_hotkey'), { ok: true, value: null });
    await sleep(400);
    xdotool('key', 'ctrl+alt+space');
    await until(async () => (await seen()).split('"start"').length === 3, { what: 'second start' });
    xdotool('key', 'Escape');
    await until(async () => (await seen()).includes('"cancel"'), { what: 'cancel' });
    assert.equal(await seen(), '[{"type":"voice_recording","elapsed":0},{"action":"start"},{"action":"stop"},'
      + '{"type":"voice_recording","elapsed":0},{"action":"start"},{"type":"voice_cancelled"},{"action":"cancel"}]');
    assert.deepEqual(await invoke('unregister_voice_cancel_hotkey'), { ok: true, value: null });
    assert.deepEqual(await invoke('unregister_global_voice_hotkey'), { ok: true, value: null });
    xdotool('key', 'ctrl+alt+space');
    await sleep(500);
    assert.equal((await seen()).split('"start"').length, 3);
  });
});
