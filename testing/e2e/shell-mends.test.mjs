// The shell's start against a hostile or unusual desktop: what must not stop the app, and what
// must not outlive it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { appSkipReason, until } from '../lib/index.js';
import { assertPortFree, launchShellDriven, startDesktop, startShellDirect, windowsNamed } from '../lib/shell-helpers.js';

const skip = appSkipReason();

describe('the URL handler is not worth refusing to start for', { skip: skip ?? false }, () => {
  const cases = [
    { name: 'a mimeapps.list that is not UTF-8', mimeapps: Buffer.from('[Default Applications]\nx=\xff\n', 'latin1') },
    { name: 'a mimeapps.list over the read cap', mimeapps: Buffer.alloc(17 * 1024 * 1024, 0x61) },
    { name: 'an applications folder that cannot be written', lockApps: true },
  ];
  for (const c of cases) {
    test(`${c.name}: the reason on stderr, the app runs, the user's file untouched`, async (t) => {
      await assertPortFree();
      const desk = await startDesktop();
      t.after(() => desk.stop());
      const { XDG_CONFIG_HOME, XDG_DATA_HOME } = desk.sandbox.xdg;
      const mime = path.join(XDG_CONFIG_HOME, 'mimeapps.list');
      if (c.mimeapps) fs.writeFileSync(mime, c.mimeapps);
      const apps = path.join(XDG_DATA_HOME, 'applications');
      if (c.lockApps) {
        fs.rmSync(apps, { recursive: true, force: true });
        fs.writeFileSync(apps, 'not a folder');
      }
      const before = fs.existsSync(mime) ? fs.readFileSync(mime) : null;
      const app = await startShellDirect(desk);
      t.after(() => app.stop());
      await app.waitForStderr(/\[url_scheme\] pairing links will not open the app: .+/);
      await app.backend.waitUntilUp();
      assert.equal(app.proc.exited ?? false, false, app.proc.stderr);
      assert.deepEqual(fs.existsSync(mime) ? fs.readFileSync(mime) : null, before);
      if (c.lockApps) assert.equal(fs.readFileSync(apps, 'utf8'), 'not a folder', 'the file is left alone');
      process.kill(app.proc.pid, 'SIGTERM');
      const r = await app.waitExit(30000);
      assert.equal(r.code, 0, r.stderr);
    });
  }
});

describe('the runtime folder and the tray never stop the start', { skip: skip ?? false }, () => {
  const cases = [
    { name: 'a folder of ours open to others is made private and used', make: (dir) => { fs.mkdirSync(dir); fs.chmodSync(dir, 0o755); }, repaired: true },
    { name: 'a symbolic link is left alone and a private folder is used', make: (dir, other) => { fs.mkdirSync(other, { mode: 0o700 }); fs.symlinkSync(other, dir); } },
    { name: 'a file is left alone and a private folder is used', make: (dir) => fs.writeFileSync(dir, 'not a folder') },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      await assertPortFree();
      const desk = await startDesktop();
      t.after(() => desk.stop());
      const dir = path.join(desk.sandbox.xdg.XDG_RUNTIME_DIR, 'kovabox');
      const other = path.join(desk.sandbox.root, 'elsewhere');
      const tmp = path.join(desk.sandbox.root, 'tmp');
      fs.mkdirSync(tmp, { mode: 0o700 });
      c.make(dir, other);
      const before = fs.lstatSync(dir);
      const app = await startShellDirect(desk, { env: { TMPDIR: tmp } });
      t.after(() => app.stop());
      await app.backend.waitUntilUp();
      assert.equal(app.proc.exited ?? false, false, app.proc.stderr);
      const used = c.repaired ? dir : path.join(tmp, `kovabox-${process.getuid()}`);
      await until(() => fs.existsSync(path.join(used, 'instance.sock')), { timeoutMs: 10000, what: 'the instance socket' });
      assert.equal(fs.statSync(used).mode & 0o777, 0o700);
      if (c.repaired) {
        await app.waitForStderr(/\[runtime\] .*kovabox was open to others \(mode 0755\); made it private \(0700\)/);
      } else {
        const after = fs.lstatSync(dir);
        assert.equal(after.mode, before.mode, 'left alone');
        assert.equal(after.isSymbolicLink(), before.isSymbolicLink());
        if (fs.existsSync(other)) assert.deepEqual(fs.readdirSync(other), []);
      }
      process.kill(app.proc.pid, 'SIGTERM');
      const r = await app.waitExit(30000);
      assert.equal(r.code, 0, r.stderr);
    });
  }

  test('the application icon is installed in hicolor and named by the link handler', async (t) => {
    await assertPortFree();
    const desk = await startDesktop();
    t.after(() => desk.stop());
    const app = await startShellDirect(desk);
    t.after(() => app.stop());
    await app.backend.waitUntilUp();
    const { XDG_DATA_HOME } = desk.sandbox.xdg;
    const icon = path.join(XDG_DATA_HOME, 'icons', 'hicolor', '256x256', 'apps', 'dev.kovabox.Kovabox.png');
    await until(() => fs.existsSync(icon), { timeoutMs: 10000, what: 'the installed icon' });
    const png = fs.readFileSync(icon);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [256, 256]);
    const entry = fs.readFileSync(path.join(XDG_DATA_HOME, 'applications', 'dev.kovabox.Kovabox.desktop'), 'utf8');
    assert.match(entry, /^Icon=dev\.kovabox\.Kovabox$/m);
  });
});

describe('the automation start keeps the normal order', { skip: skip ?? false }, () => {
  test('the main window exists before any driver asks, and the driver attaches to that one', async (t) => {
    await assertPortFree();
    const desk = await startDesktop();
    t.after(() => desk.stop());
    const app = await startShellDirect(desk, { args: ['--automation'] });
    t.after(() => app.stop());
    await app.backend.waitUntilUp();
    // The setup step has run (the sidecar answers): the main window was made before it.
    await until(async () => (await windowsNamed(desk, 'Kovabox')).length === 1,
      { timeoutMs: 30000, what: 'the main window, without a driver' });
    process.kill(app.proc.pid, 'SIGTERM');
    assert.equal((await app.waitExit(30000)).code, 0);

    const driven = await launchShellDriven(desk);
    t.after(() => driven.stop());
    assert.equal(await driven.driver.execute('return typeof window.__KOVABOX__'), 'object');
    // One main window: the session took the one the start made.
    await until(async () => (await windowsNamed(desk, 'Kovabox')).length === 1,
      { timeoutMs: 30000, what: 'one main window, the one the session took' });
  });
});
