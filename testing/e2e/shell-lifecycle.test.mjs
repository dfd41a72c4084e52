// How the real app starts and ends, as a direct child of the test so that its exit status is its
// own: the port guard and the ways out (tray quit, closing the main window,
// signals), each of which must stop the sidecar and give the keep-awake request back.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';
import { SIDECAR_PORT, appSkipReason, prepareSandbox, startProcess, until } from '../lib/index.js';
import {
  assertPortFree, dbusTool, pidAlive, startDesktop, startShellDirect, trayItem, windowInfo, windowsNamed, withTrayLogs,
  xdotool,
} from '../lib/shell-helpers.js';

const skip = appSkipReason();
const PORT_TEXT = '请先退出 Kova';

// A listener on the sidecar's port for the length of one test.
async function occupyPort(t) {
  await assertPortFree();
  const srv = net.createServer((s) => s.destroy());
  await new Promise((resolve, reject) => {
    srv.once('error', reject);
    srv.listen(SIDECAR_PORT, '127.0.0.1', resolve);
  });
  t.after(() => new Promise((r) => srv.close(r)));
  return srv;
}

// A sidecar tree mark of a shell that is gone (no process can have a pid beyond pid_max), with a
// random part as a shell's own has.
function deadShellMark() {
  const pidMax = Number(fs.readFileSync('/proc/sys/kernel/pid_max', 'utf8'));
  return `${pidMax + 1}.1.${crypto.randomBytes(8).toString('hex')}`;
}

const canUnshare = spawnSync('unshare', ['--net', 'true'], { stdio: 'ignore' }).status === 0;

// What a start that finds the port taken does with a dead shell's leftovers: only those in its
// own network namespace can hold its port; another sandbox's are that sandbox's business.
const leftovers = [
  { where: 'in its network namespace', prefix: [], stopped: true },
  { where: 'in another network namespace', prefix: ['unshare', '--net'], stopped: false, skip: !canUnshare && 'unshare --net is refused here' },
];

describe('the port guard', { skip: skip ?? false }, () => {
  for (const l of leftovers) {
    test(`a dead shell's sidecar tree ${l.where} is ${l.stopped ? 'stopped' : 'left alone'}; the taken port still ends the start`, { skip: l.skip || false }, async (t) => {
      await occupyPort(t);
      const sandbox = prepareSandbox();
      t.after(() => sandbox.cleanup());
      const [cmd, ...args] = [...l.prefix, 'sh', '-c', 'exec sleep 600'];
      const left = startProcess(cmd, args, { env: sandbox.env({ KOVA_SIDECAR_TREE: deadShellMark() }), name: 'leftover' });
      t.after(() => left.stop(1000));
      // Once it runs sleep, it is in the namespace it will stay in.
      await until(() => fs.readFileSync(`/proc/${left.pid}/cmdline`, 'utf8').startsWith('sleep\0'), { what: 'the leftover to run' });
      assert.equal(fs.readlinkSync(`/proc/${left.pid}/ns/net`) === fs.readlinkSync('/proc/self/ns/net'), l.prefix.length === 0);

      const proc = startProcess(sandbox.exe, [], { env: sandbox.env(), cwd: sandbox.root, name: 'kovabox' });
      const r = await proc.exit;
      assert.equal(r.code, 1, proc.stderr);
      const cleanup = l.stopped ? 'stopped 1 processes left by the sidecar of a shell that is gone\n' : '';
      assert.equal(proc.stderr, `${cleanup}${PORT_TEXT}\n`);
      assert.equal(pidAlive(left.pid), !l.stopped);
    });
  }

  test('without a display: the text on stderr, exit code 1, nothing started', async (t) => {
    await occupyPort(t);
    const sandbox = prepareSandbox();
    t.after(() => sandbox.cleanup());
    const proc = startProcess(sandbox.exe, [], { env: sandbox.env(), cwd: sandbox.root, name: 'kovabox' });
    const r = await proc.exit;
    assert.equal(r.code, 1, proc.stderr);
    assert.equal(proc.stderr, `${PORT_TEXT}\n`);
    // Setup never ran: no URL handler was written.
    assert.equal(fs.existsSync(path.join(sandbox.xdg.XDG_DATA_HOME, 'applications')), false);
  });

  test('with a display: a dialog titled "Kovabox" and no window of the app; exit code 1 once it is closed', async (t) => {
    await occupyPort(t);
    const desk = await startDesktop();
    t.after(() => desk.stop());
    const app = await startShellDirect(desk);
    t.after(() => app.stop());
    await app.waitForStderr(new RegExp(PORT_TEXT));
    const [dialog] = await until(async () => {
      const ids = await windowsNamed(desk, 'Kovabox', { visible: true });
      return ids.length ? ids : null;
    }, { what: 'the dialog window' });
    const all = await windowsNamed(desk, 'Kovabox');
    assert.deepEqual(all, [dialog], 'only the dialog carries the name');
    const { width } = await windowInfo(desk, dialog);
    assert.ok(width < 600, `a message box, not the 960-wide main window (width ${width})`);
    assert.deepEqual(await dbusTool(desk, 'items'), [], 'no tray icon');
    assert.deepEqual(desk.powerCalls(), [], 'no keep-awake request');
    assert.equal(app.proc.exited, false, 'the box blocks until it is closed');

    await xdotool(desk, 'windowfocus', '--sync', dialog);
    await xdotool(desk, 'key', 'Return');
    const r = await app.waitExit(20000);
    assert.equal(r.code, 1, r.stderr);
    assert.equal(r.stderr.split('\n').filter((l) => l === PORT_TEXT).length, 1);
  });
});

// Each way out, with the keep-awake means it used: the session screen saver, or logind (which
// holds a file descriptor that the app closes to release it).
const endings = [
  { how: 'choosing "Quit Kovabox" in the tray menu', act: async (desk) => dbusTool(desk, 'click', await trayItem(desk), 'Quit Kovabox') },
  {
    how: 'closing the main window',
    act: async (desk) => {
      const [main] = await windowsNamed(desk, 'Kovabox', { visible: true });
      assert.ok(main, 'the main window is shown');
      return dbusTool(desk, 'wm-delete', main);
    },
  },
  { how: 'SIGTERM', act: async (desk, app) => process.kill(app.proc.pid, 'SIGTERM') },
  { how: 'SIGINT', act: async (desk, app) => process.kill(app.proc.pid, 'SIGINT') },
  { how: 'SIGHUP', act: async (desk, app) => process.kill(app.proc.pid, 'SIGHUP') },
  { how: 'SIGTERM, keep-awake through logind', logind: true, act: async (desk, app) => process.kill(app.proc.pid, 'SIGTERM') },
];

describe('ending the app', { skip: skip ?? false }, () => {
  for (const e of endings) {
    test(`${e.how}: exit code 0, the sidecar gone, keep-awake released`, async (t) => {
      await assertPortFree();
      const desk = await startDesktop({ power: e.logind ? { saver: true, logind: 'grant' } : { saver: true, logind: 'absent' } });
      t.after(() => desk.stop());
      const app = await startShellDirect(desk);
      t.after(() => app.stop());
      await app.backend.waitUntilUp();
      const { pid: sidecarPid } = await app.backend.health();
      assert.ok(pidAlive(sidecarPid));
      await withTrayLogs(desk, app, () => trayItem(desk));
      await until(async () => (await windowsNamed(desk, 'Kovabox', { visible: true })).length === 1, { what: 'the main window' });
      const held = desk.powerCalls();
      if (e.logind) {
        assert.deepEqual(held, [{ call: 'logind.Inhibit', what: 'idle:sleep', who: 'Kovabox', why: 'Kovabox is running', mode: 'block' }]);
      } else {
        assert.equal(held.length, 1, JSON.stringify(held));
        assert.equal(held[0].call, 'saver.Inhibit');
      }

      await e.act(desk, app);
      const r = await app.waitExit(30000);
      assert.equal(r.signal, null, r.stderr);
      assert.equal(r.code, 0, r.stderr);
      await until(() => !pidAlive(sidecarPid), { timeoutMs: 10000, what: `the sidecar (pid ${sidecarPid}) to be gone` });
      const expected = e.logind
        ? [held[0], { call: 'logind.released' }]
        : [held[0], { call: 'saver.UnInhibit', cookie: held[0].cookie }];
      await until(() => desk.powerCalls().length >= 2, { timeoutMs: 10000, what: 'the keep-awake release' });
      assert.deepEqual(desk.powerCalls(), expected);
      assert.equal(r.stderr.split('\n').filter((l) => l === '[keepalive] keep-alive released').length, 1, r.stderr);
    });
  }
});
