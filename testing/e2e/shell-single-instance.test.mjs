// One instance per user: a second launch hands its arguments to the running app and ends with exit
// code 0 without a window; a pairing link as its only argument reaches the running page, and the
// main window comes to the front in every case. A first launch with a link reports it to the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, until } from '../lib/index.js';
import {
  PAIRING_LINK, collectEvents, dbusTool, focusedToplevel, invokeIn, launchShellDriven, minimiseLikeAWindowManager,
  shellPids, shellWindows, startDesktop, startShellDirect, trayItem, windowInfo,
} from '../lib/shell-helpers.js';

const skip = appSkipReason();
const EVENT = 'deep-link://new-url';

// from: how the main window is before the second launch.
const secondLaunches = [
  { name: 'a pairing link as the only argument', args: [PAIRING_LINK], link: PAIRING_LINK, from: 'hidden' },
  { name: 'a pairing link as the only argument', args: [PAIRING_LINK], link: PAIRING_LINK, from: 'minimised' },
  { name: 'no argument', args: [], from: 'minimised' },
  { name: 'a pairing link and one more argument', args: [PAIRING_LINK, '--verbose'], from: 'hidden' },
  { name: 'a URL of another scheme', args: ['https://example.com/pair?code=1'], from: 'minimised' },
  { name: 'the scheme without its colon', args: ['kova-pair'], from: 'hidden' },
];

describe('a second launch', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let pid;
  let links;
  let launches = 0;

  // Runs a second launch to its end; its exit status and output.
  async function secondLaunch(args) {
    const h = await startShellDirect(desk, { args, name: `second-${++launches}` });
    return h.waitExit(30000);
  }

  before(async () => {
    desk = await startDesktop();
    app = await launchShellDriven(desk);
    [pid] = await until(() => { const p = shellPids(desk); return p.length ? p : null; }, { what: 'the app process' });
    await trayItem(desk);
    links = await collectEvents(app.driver, EVENT);
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  test('the first launch without a link reports no current link', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'plugin:deep-link|get_current'), { ok: true, value: null });
  });

  for (const [i, s] of secondLaunches.entries()) {
    test(`${s.name}, main window ${s.from}: exit code 0, ${s.link ? 'the link reaches the page' : 'no link event'}, the main window shown, restored and focused`, async () => {
      await app.driver.execute('window.__shellEvents[arguments[0]] = []', [EVENT]);
      if (s.from === 'hidden') {
        assert.deepEqual(await invokeIn(app.driver, 'plugin:window|hide', { label: 'main' }), { ok: true, value: null });
      } else {
        await minimiseLikeAWindowManager(desk, app.driver, (await shellWindows(desk, pid)).main);
      }
      const before = await invokeIn(app.driver, 'plugin:deep-link|get_current');

      const r = await secondLaunch(s.args);
      assert.equal(r.code, 0, r.stderr);
      assert.equal(r.signal, null);
      assert.doesNotMatch(r.stderr, /Detected notch geometry|Bun sidecar started/, 'the second launch set nothing up');

      if (s.link) {
        await until(async () => (await links()).length > 0, { what: 'the link event' });
        assert.deepEqual(await links(), [[s.link]]);
        assert.deepEqual(await invokeIn(app.driver, 'plugin:deep-link|get_current'), { ok: true, value: [s.link] });
      } else {
        // A link handed over afterwards arrives alone: nothing came before it.
        const sentinel = `kova-pair://pair?code=SENTINEL-${i}`;
        assert.equal((await secondLaunch([sentinel])).code, 0);
        await until(async () => (await links()).length > 0, { what: 'the sentinel link event' });
        assert.deepEqual(await links(), [[sentinel]]);
        assert.ok(before.ok);
      }

      assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
      assert.deepEqual(await invokeIn(app.driver, 'plugin:window|is_minimized', { label: 'main' }), { ok: true, value: false });
      const { main } = await shellWindows(desk, pid);
      assert.equal((await windowInfo(desk, main)).mapped, true, 'the X11 window is on screen');
      await until(async () => (await focusedToplevel(desk)) === main, { what: 'the focus on the main window' });
      assert.equal((await dbusTool(desk, 'items')).length, 1, 'one tray icon: the second launch made none');
      assert.deepEqual(shellPids(desk), [pid], 'only the first instance runs');
    });
  }
});

// Clients of the same user that connect and say nothing cannot shut out a real second launch,
// nor cost it its link.
describe('idle clients of the single-instance socket', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let links;
  const idle = [];

  before(async () => {
    desk = await startDesktop({ power: null });
    app = await launchShellDriven(desk);
    links = await collectEvents(app.driver, EVENT);
  });

  after(async () => {
    for (const c of idle) c.destroy();
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  test('100 idle connections: a second launch with a link still hands it over', async () => {
    const runtime = desk.fullEnv().XDG_RUNTIME_DIR;
    const sock = fs.readdirSync(runtime).map((d) => path.join(runtime, d, 'instance.sock')).find((p) => fs.existsSync(p));
    assert.ok(sock, `the single-instance socket under ${runtime}`);
    for (let i = 0; i < 100; i++) {
      const c = net.connect(sock);
      c.on('error', () => {});
      idle.push(c);
      await new Promise((r) => { c.once('connect', r); c.once('error', r); });
    }
    const link = 'kova-pair://pair?code=AFTER-IDLE';
    const r = await (await startShellDirect(desk, { args: [link], name: 'second-after-idle' })).waitExit(30000);
    assert.equal(r.code, 0, r.stderr);
    assert.doesNotMatch(r.stderr, /did not take this launch's arguments|busy/);
    await until(async () => (await links()).length > 0, { what: 'the link event' });
    assert.deepEqual(await links(), [[link]]);
  });
});

describe('a first launch with a pairing link', { skip: skip ?? false }, () => {
  let desk;
  let app;

  before(async () => {
    desk = await startDesktop({ watcher: false, power: null });
    app = await launchShellDriven(desk, { args: [PAIRING_LINK] });
  });

  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
  });

  test('plugin:deep-link|get_current answers the link', async () => {
    assert.deepEqual(await invokeIn(app.driver, 'plugin:deep-link|get_current'), { ok: true, value: [PAIRING_LINK] });
  });
});
