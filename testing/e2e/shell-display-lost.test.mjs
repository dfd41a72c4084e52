// The X display going away under the app (a session that ends without a signal).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { appSkipReason, startAppDirect, until } from '../lib/index.js';

const skip = appSkipReason();

const alive = (pid) => {
  try { process.kill(pid, 0); return true; } catch { return false; }
};

describe('losing the display', { skip: skip ?? false }, () => {
  test('stops the sidecar before the app ends', async () => {
    const app = await startAppDirect();
    try {
      await app.backend.waitUntilUp();
      const { pid: sidecar } = await app.backend.health();
      assert.ok(alive(sidecar));
      const xvfb = app.procs[0];
      process.kill(xvfb.pid, 'SIGKILL');
      const end = await app.waitExit(20000);
      assert.equal(end.code, 1, end.stderr);
      assert.match(end.stderr, /the X display connection was lost; stopping/);
      assert.equal(alive(sidecar), false, 'the sidecar is gone');
    } finally {
      await app.stop();
    }
  });
});
