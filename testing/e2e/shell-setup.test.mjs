// What the setup step leaves behind in a real session: the pairing-link handler (run from a folder
// whose name has a blank and a "%"), the user's mimeapps.list with only our key changed, the tray
// icon and its menu as a panel reads them (also when asked for before it exists), the notch
// geometry and the hidden notch window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appBinary, appSkipReason, prepareSandbox, until } from '../lib/index.js';
import {
  PAIRING_LINK, collectEvents, copyAppTo, dbusTool, focusedToplevel, invokeIn, launchShellDriven,
  minimiseLikeAWindowManager, shellPids, shellWindows, startDesktop, startShellDirect, trayItem, windowInfo, withTrayLogs,
  xdotool,
} from '../lib/shell-helpers.js';

const skip = appSkipReason();
const DESKTOP_ID = 'dev.kovabox.Kovabox.desktop';

// A user's list with other defaults, another group, comments, and an old handler for our scheme.
const MIMEAPPS_BEFORE = [
  '# kept by hand',
  '[Default Applications]',
  'text/html=firefox-esr.desktop',
  'x-scheme-handler/kova-pair=something-old.desktop',
  'x-scheme-handler/mailto=thunderbird.desktop',
  '',
  '[Added Associations]',
  'image/png=org.gnome.eog.desktop;',
  '',
].join('\n');

describe('the setup step', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let exe;
  let pid;

  before(async () => {
    desk = await startDesktop();
    fs.writeFileSync(path.join(desk.sandbox.xdg.XDG_CONFIG_HOME, 'mimeapps.list'), MIMEAPPS_BEFORE);
    exe = copyAppTo(desk, 'My Apps 100% "ready"');
    app = await launchShellDriven(desk, { exe });
    [pid] = await until(() => { const p = shellPids(desk, exe); return p.length ? p : null; }, { what: 'the app process' });
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  test('the pairing-link handler is a hidden desktop entry that starts this executable', async () => {
    const file = path.join(desk.sandbox.xdg.XDG_DATA_HOME, 'applications', DESKTOP_ID);
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    for (const l of ['[Desktop Entry]', 'Type=Application', 'Name=Kovabox', 'NoDisplay=true', 'MimeType=x-scheme-handler/kova-pair;']) {
      assert.ok(lines.includes(l), `${l} in\n${lines.join('\n')}`);
    }
    const exec = lines.find((l) => l.startsWith('Exec='));
    assert.match(exec, /^Exec=".*" %u$/, 'quoted program, then the URL field code');
    assert.equal(await dbusTool(desk, 'default-for', 'kova-pair'), DESKTOP_ID);

    // Opening a link the way a browser does starts the entry's command: a second launch that hands
    // the link to this instance, which only works when the quoted path survived.
    const links = await collectEvents(app.driver, 'deep-link://new-url');
    const launched = await dbusTool(desk, 'launch-desktop', file, PAIRING_LINK);
    assert.equal(launched.launched, true);
    await until(async () => (await links()).length > 0, { timeoutMs: 20000, what: 'the link from the desktop entry' });
    assert.deepEqual(await links(), [[PAIRING_LINK]]);
    assert.deepEqual(shellPids(desk, exe), [pid], 'the second launch has ended');
  });

  test('mimeapps.list keeps every other line and names us for kova-pair', () => {
    const now = fs.readFileSync(path.join(desk.sandbox.xdg.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8');
    assert.equal(now, MIMEAPPS_BEFORE.replace('kova-pair=something-old.desktop', `kova-pair=${DESKTOP_ID}`));
  });

  test('the tray icon "main" is titled "Kovabox" with the menu "Show Window", "Quit Kovabox"', async () => {
    const item = await trayItem(desk);
    const props = await dbusTool(desk, 'props', item);
    assert.equal(props.Id, 'main');
    assert.equal(props.Title, 'Kovabox');
    assert.equal(props.Status, 'Active');
    const layout = await dbusTool(desk, 'layout', item);
    assert.deepEqual(layout.map((e) => [e.label, e.enabled, e.visible]), [['Show Window', true, true], ['Quit Kovabox', true, true]]);
  });

  test('"Show Window" shows the hidden main window and gives it the focus', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|hide', { label: 'main' }), { ok: true, value: null });
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: false });
    await dbusTool(desk, 'click', await trayItem(desk), 'Show Window');
    await until(async () => (await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'main' })).value === true,
      { what: 'the main window to be shown' });
    const { main } = await shellWindows(desk, pid);
    await until(async () => (await focusedToplevel(desk)) === main, { what: 'the focus on the main window' });
  });

  test('"Show Window" leaves a minimised main window minimised', async (t) => {
    const { main } = await shellWindows(desk, pid);
    await minimiseLikeAWindowManager(desk, app.driver, main);
    t.after(() => xdotool(desk, 'windowmap', '--sync', main));
    await dbusTool(desk, 'click', await trayItem(desk), 'Show Window');
    // The click is handled on the main loop; a page call after it is answered after it.
    await invokeIn(app.driver, 'get_desktop_config');
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_minimized', { label: 'main' }), { ok: true, value: true });
    assert.equal((await windowInfo(desk, main)).mapped, false);
  });

  test('"Detected notch geometry: …" on stderr with the screen of 1280 x 800', () => {
    const line = (app.driverProc.stdout + app.driverProc.stderr).split('\n').filter((l) => l.startsWith('Detected notch geometry: '));
    assert.deepEqual(line, ['Detected notch geometry: NotchGeometry { has_physical_notch: false, notch_width: 140.0, '
      + 'notch_height: 32.0, screen_width: 1280.0, screen_left_x: 0.0, screen_top_y: 0.0 }']);
  });

  test('get_notch_geometry answers the six members in order', async () => {
    const text = await app.driver.run("async () => JSON.stringify(await window.__KOVABOX__.invoke('get_notch_geometry'))");
    assert.equal(text, '{"has_physical_notch":false,"notch_width":140,"notch_height":32,"screen_width":1280,"screen_left_x":0,"screen_top_y":0}');
  });

  test('the notch window starts hidden, 380 x 36 at the top centre', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'notch' }), { ok: true, value: false });
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|inner_size', { label: 'notch' }), { ok: true, value: { width: 380, height: 36 } });
    // Shown (as before a dictation update), the X11 window has that place and size.
    await invokeIn(app.driver, 'plugin:window|show', { label: 'notch' });
    const { notch } = await until(async () => { const w = await shellWindows(desk, pid); return w.notch ? w : null; }, { what: 'the notch window' });
    const info = await until(async () => { const i = await windowInfo(desk, notch); return i.mapped ? i : null; }, { what: 'the notch window to map' });
    assert.deepEqual({ x: info.x, y: info.y, width: info.width, height: info.height }, { x: 450, y: 0, width: 380, height: 36 });
    await invokeIn(app.driver, 'plugin:window|hide', { label: 'notch' });
  });

  const resizes = [
    { asked: 50, width: 120 },
    { asked: 5000, width: 1200 },
    { asked: 300, width: 300 },
    { asked: 380, width: 380 },
  ];
  test('resize_notch_window clamps to [120, 1200] on this screen and re-centres, without showing', async () => {
    for (const r of resizes) {
      assert.deepEqual(await invokeIn(app.driver, 'resize_notch_window', { width: r.asked }), { ok: true, value: null }, `width ${r.asked}`);
      await until(async () => (await invokeIn(app.driver, 'plugin:window|inner_size', { label: 'notch' })).value?.width === r.width,
        { timeoutMs: 3000, what: `width ${r.width} for ${r.asked}` });
      assert.deepEqual((await invokeIn(app.driver, 'plugin:window|inner_size', { label: 'notch' })).value, { width: r.width, height: 36 });
      assert.deepEqual((await invokeIn(app.driver, 'plugin:window|outer_position', { label: 'notch' })).value, { x: (1280 - r.width) / 2, y: 0 });
      assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'notch' }), { ok: true, value: false });
    }
  });

  test('resize_notch_window refuses a width that is not a number', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'resize_notch_window', { width: 'wide' }), {
      ok: false, error: 'invalid args `width` for command `resize_notch_window`: invalid type: string "wide", expected f64',
    });
  });
});

describe('the setup step without a sidecar runtime', { skip: skip ?? false }, () => {
  let desk;
  let app;

  before(async () => {
    // No resources/bun and no sidecar script, and a PATH with nothing on it.
    desk = await startDesktop({ sandbox: prepareSandbox({ bun: null, sidecar: false }), power: null });
    const emptyBin = path.join(desk.sandbox.root, 'empty-bin');
    fs.mkdirSync(emptyBin);
    app = await launchShellDriven(desk, { waitForBackend: false, env: { PATH: emptyBin } });
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  // The sidecar:error payload itself goes to the first listener of the page (the UI's own store
  // takes it before a test could listen), so it is not read here.
  test('"Failed to start sidecar: …" is logged once; the window and the tray still work', async () => {
    const log = (app.driverProc.stdout + app.driverProc.stderr).split('\n').filter((l) => l.startsWith('Failed to start sidecar: '));
    assert.equal(log.length, 1, log.join('\n'));
    assert.match(log[0], /^Failed to start sidecar: .+/);
    assert.ok((app.driverProc.stdout + app.driverProc.stderr).includes('Starting Bun sidecar: bun run '), 'bun was looked up on PATH');
    assert.equal((await dbusTool(desk, 'layout', await trayItem(desk))).length, 2);
    assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
  });
});

// The tray's icon comes a moment after the setup step; what was asked of it before then shows.
describe('the tray asked for before its icon exists', { skip: skip ?? false }, () => {
  const EARLY_BIN = appBinary() ? path.join(path.dirname(appBinary()), 'kovabox-early-calls-test') : '';
  for (const c of [
    { early: 'recording', title: 'Kovabox - Recording...', status: 'Active' },
    { early: 'hide', title: 'Kovabox', status: 'Passive' },
    { early: 'recording,hide', title: 'Kovabox - Recording...', status: 'Passive' },
  ]) {
    test(`${c.early}: the icon comes titled "${c.title}", ${c.status}`, async (t) => {
      const desk = await startDesktop({ power: null });
      t.after(() => desk.stop());
      const exe = path.join(desk.sandbox.appDir, 'kovabox-early-calls-test');
      fs.copyFileSync(EARLY_BIN, exe);
      fs.chmodSync(exe, 0o755);
      const app = await startShellDirect(desk, { exe, env: { KOVA_TEST_EARLY: c.early, KOVA_STARTUP_TRACE: '1' } });
      t.after(() => app.stop());
      await withTrayLogs(desk, app, async () => {
        const item = await trayItem(desk);
        await until(async () => {
          const props = await dbusTool(desk, 'props', item);
          return props.Title === c.title && props.Status === c.status;
        }, { what: `the icon titled "${c.title}", ${c.status}` });
      });
    });
  }
});
