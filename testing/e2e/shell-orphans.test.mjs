// The shell is the reaper of its sidecar's orphans: it reaps each as it ends, and whatever ends
// the shell, nothing the sidecar started outlives it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { appSkipReason, pidsWithMarker, until } from '../lib/index.js';
import { assertPortFree, pidAlive, startDesktop, startShellDirect } from '../lib/shell-helpers.js';

const skip = appSkipReason();

function recordLines(file, key) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith(`${key} `));
}
const recorded = (file, key) => recordLines(file, key).map((l) => Number(l.split(' ')[2]));

// Zombie children of `pid`.
function zombiesOf(pid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (f[0] === 'Z' && Number(f[1]) === pid) out.push(Number(name));
  }
  return out;
}

async function startWith(t, mode, env = {}) {
  await assertPortFree();
  const desk = await startDesktop({ power: null });
  t.after(() => desk.stop());
  const record = path.join(desk.sandbox.root, 'bun-record');
  const app = await startShellDirect(desk, { env: { FAKE_BUN_MODE: mode, FAKE_BUN_RECORD: record, ...env } });
  t.after(() => app.stop());
  await until(() => recordLines(record, 'begin').length >= 1, { timeoutMs: 30000, what: 'the sidecar to start' });
  const sidecar = Number(recordLines(record, 'begin')[0].split(' ')[1]);
  return { app, record, sidecar };
}

describe('the orphans of the sidecar', { skip: skip ?? false }, () => {
  test('each orphan handed to the shell is reaped as it ends', async (t) => {
    const { app, record } = await startWith(t, 'orphans:300 serve');
    await app.backend.waitUntilUp();
    await until(() => recordLines(record, 'orphans').length === 1, { timeoutMs: 60000, what: 'the orphans to be started' });
    await until(() => zombiesOf(app.proc.pid).length === 0,
      { timeoutMs: 20000, what: `no zombies under the shell (now ${zombiesOf(app.proc.pid).length})` });
    // The shell goes on waiting for its own children: quitting still stops the sidecar and exits 0.
    process.kill(app.proc.pid, 'SIGTERM');
    const r = await app.waitExit(30000);
    assert.equal(r.code, 0, r.stderr);
  });

  test('a shell killed with SIGKILL leaves nothing of the sidecar behind, not even what ignores SIGTERM', async (t) => {
    const { app, record, sidecar } = await startWith(t, 'children setsid-grandchild daemon ignore-term hang');
    await until(() => recorded(record, 'child').length === 2 && recorded(record, 'grandchild').length === 1
      && recorded(record, 'daemon').length === 1, { timeoutMs: 20000, what: "the sidecar's tree" });
    const tree = [sidecar, ...recorded(record, 'child'), ...recorded(record, 'middle'),
      ...recorded(record, 'grandchild'), ...recorded(record, 'daemon')];
    process.kill(app.proc.pid, 'SIGKILL');
    await app.waitExit(30000);
    for (const pid of tree) {
      await until(() => !pidAlive(pid), { timeoutMs: 20000, what: `sidecar tree process ${pid} to end after the shell` });
    }
    await assertPortFree();
  });

  test('a serving sidecar that ignores SIGTERM does not keep the port after the shell is killed', async (t) => {
    const { app, sidecar } = await startWith(t, 'serve', { KOVA_TEST_IGNORE_TERM: '1' });
    await app.backend.waitUntilUp();
    process.kill(app.proc.pid, 'SIGKILL');
    await app.waitExit(30000);
    await until(() => !pidAlive(sidecar), { timeoutMs: 20000, what: 'the sidecar that ignores SIGTERM to end' });
    await until(async () => { await assertPortFree(); return true; }, { timeoutMs: 10000, what: 'port 19720 to be free' });
  });

  test('a shell killed together with its watcher: the next start stops what was left on the port and starts', async (t) => {
    await assertPortFree();
    const desk = await startDesktop({ power: null });
    t.after(() => desk.stop());
    const first = await startShellDirect(desk, { env: { KOVA_TEST_IGNORE_TERM: '1' } });
    t.after(() => first.stop());
    await first.backend.waitUntilUp();
    const old = (await first.backend.processInfo()).pid;
    const watcher = pidsWithMarker(desk.sandbox.marker).find((pid) => {
      try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[1] === '--watch-sidecar-tree'; } catch { return false; }
    });
    assert.ok(watcher, 'the tree watcher runs');
    process.kill(watcher, 'SIGKILL');
    process.kill(first.proc.pid, 'SIGKILL');
    await first.waitExit(30000);
    assert.ok(pidAlive(old), 'the sidecar ignoring SIGTERM outlived its shell and watcher');

    const next = await startShellDirect(desk);
    t.after(() => next.stop());
    await next.backend.waitUntilUp();
    assert.notEqual((await next.backend.processInfo()).pid, old);
    assert.equal(pidAlive(old), false);
    process.kill(next.proc.pid, 'SIGTERM');
    const r = await next.waitExit(30000);
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stderr, /stopped \d+ processes left by the sidecar of a shell that is gone/);
  });
});
