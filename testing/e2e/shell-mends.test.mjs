// The shell's start against a hostile or unusual desktop: what must not stop the app, and what
// must not outlive it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { appSkipReason, until } from '../lib/index.js';
import { assertPortFree, startDesktop, startShellDirect } from '../lib/shell-helpers.js';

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
      await app.backend.waitUntilUp(30000);
      assert.equal(app.proc.exited ?? false, false, app.proc.stderr);
      assert.deepEqual(fs.existsSync(mime) ? fs.readFileSync(mime) : null, before);
      if (c.lockApps) assert.equal(fs.readFileSync(apps, 'utf8'), 'not a folder', 'the file is left alone');
      process.kill(app.proc.pid, 'SIGTERM');
      const r = await app.waitExit(30000);
      assert.equal(r.code, 0, r.stderr);
    });
  }
});
