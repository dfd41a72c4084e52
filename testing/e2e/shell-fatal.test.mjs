// What must not outlive the shell: every fatal end stops the sidecar's whole tree, reports when
// crash reports are on and exits 101; a shell killed outright takes its sidecar with it; a daemon
// that double-forked away from the sidecar goes at quit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { appBinary, appSkipReason, startCrashServer, until } from '../lib/index.js';
import { assertPortFree, pidAlive, startDesktop, startShellDirect } from '../lib/shell-helpers.js';

const skip = appSkipReason();
const FAULT_BIN = appBinary() ? path.join(path.dirname(appBinary()), 'kovabox-fault-test') : '';

// The fake bun's record: "<key> <owner pid> <pid>" lines for children and daemons.
function recorded(file, key) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n')
    .filter((l) => l.startsWith(`${key} `)).map((l) => Number(l.split(' ')[2]));
}

function ppidOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch { return null; }
}

// A shell (the fault build when `fault` is set) whose sidecar started two children; resolves
// when the sidecar answers, with the pids of the sidecar and its children.
async function startWithTree(t, { fault, crashDsn, mode = 'children serve' } = {}) {
  await assertPortFree();
  const kovaFiles = crashDsn ? { 'config.json': { telemetry: { crash_reports: true, anon_id: 'fatal-e2e' } } } : {};
  const desk = await startDesktop({ kovaFiles, power: null });
  t.after(() => desk.stop());
  let exe;
  if (fault) {
    exe = path.join(desk.sandbox.appDir, 'kovabox-fault-test');
    fs.copyFileSync(FAULT_BIN, exe);
    fs.chmodSync(exe, 0o755);
  }
  const record = path.join(desk.sandbox.root, 'bun-record');
  const env = { FAKE_BUN_MODE: mode, FAKE_BUN_RECORD: record, KOVA_TEST_FAULT: fault ?? '' };
  if (crashDsn) env.KOVA_TEST_SENTRY_DSN = crashDsn;
  const app = await startShellDirect(desk, { env, ...(exe ? { exe } : {}) });
  t.after(() => app.stop());
  await app.backend.waitUntilUp();
  const sidecar = (await app.backend.processInfo()).pid;
  const wanted = mode.includes('children') ? 2 : 0;
  await until(() => recorded(record, 'child').length >= wanted, { timeoutMs: 10000, what: "the sidecar's children" });
  return { desk, app, record, sidecar, tree: [sidecar, ...recorded(record, 'child')] };
}

describe('every fatal end stops the sidecar and exits 101', { skip: skip ?? false }, () => {
  const cases = [
    { fault: 'throw', reports: false, stderr: /terminate called after throwing an instance of 'std::runtime_error'\n {2}what\(\): {2}fault probe: nobody catches this/, value: /fault probe: nobody catches this/ },
    { fault: 'throw', reports: true, stderr: /what\(\): {2}fault probe: nobody catches this/, value: /fault probe: nobody catches this/ },
    { fault: 'terminate', reports: true, stderr: /terminate called without an active exception/, value: /terminate called without an active exception/ },
    { fault: 'missing-state', reports: false, stderr: /state not managed for the given type: .*NeverManaged/, value: /NeverManaged/ },
    { fault: 'missing-state', reports: true, stderr: /state not managed for the given type: .*NeverManaged/, value: /NeverManaged/ },
    { fault: 'fatal-error', reports: false, stderr: /fault probe: a fatal error/, value: /fault probe: a fatal error/ },
  ];
  for (const c of cases) {
    test(`${c.fault}, crash reports ${c.reports ? 'on' : 'off'}`, async (t) => {
      assert.ok(fs.existsSync(FAULT_BIN), `${FAULT_BIN} is built with the app`);
      const srv = c.reports ? await startCrashServer() : null;
      if (srv) t.after(() => srv.close());
      const { app, tree } = await startWithTree(t, { fault: c.fault, crashDsn: srv?.dsn('fatalkey', 3) });
      process.kill(app.proc.pid, 'SIGUSR1');
      const r = await app.waitExit(30000);
      assert.equal(r.code, 101, r.stderr);
      assert.match(r.stderr, c.stderr);
      for (const pid of tree) assert.equal(pidAlive(pid), false, `sidecar tree process ${pid} outlived the shell`);
      await assertPortFree();
      if (srv) {
        const env = await srv.waitForEnvelope((e) => e.items.some((i) => i.type === 'event' && i.payload?.level === 'fatal'));
        const event = env.items.find((i) => i.type === 'event').payload;
        assert.match(event.exception.values.at(-1).value, c.value);
      }
    });
  }
});

describe('nothing of the sidecar outlives the shell', { skip: skip ?? false }, () => {
  test('a shell killed with SIGKILL takes its sidecar with it and the port is free', async (t) => {
    const { app, sidecar } = await startWithTree(t, { mode: 'serve' });
    process.kill(app.proc.pid, 'SIGKILL');
    await app.waitExit(30000);
    await until(() => !pidAlive(sidecar), { timeoutMs: 10000, what: 'the sidecar to end with the shell' });
    await until(async () => { await assertPortFree(); return true; }, { timeoutMs: 10000, what: 'port 19720 to be free' });
  });

  // env -i (as sudo and service helpers do) leaves them without the tree's mark in their
  // environment; one also leaves the sidecar's session and is handed to the shell.
  for (const end of ['SIGKILL', 'SIGTERM']) {
    test(`processes started with a cleaned environment go when the shell ends by ${end}`, async (t) => {
      const { app, record, sidecar } = await startWithTree(t, { mode: 'bare serve' });
      await until(() => recorded(record, 'bare').length === 2, { timeoutMs: 10000, what: 'the bare processes' });
      const bare = recorded(record, 'bare');
      t.after(() => { for (const pid of bare) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } } });
      await until(() => ppidOf(bare[1]) === app.proc.pid, { timeoutMs: 10000, what: 'the setsid one handed to the shell' });
      process.kill(app.proc.pid, end);
      await app.waitExit(30000);
      await until(() => !pidAlive(sidecar), { timeoutMs: 10000, what: 'the sidecar to end' });
      await until(() => bare.every((pid) => !pidAlive(pid)), {
        timeoutMs: 15000, what: `the bare processes ${bare} to end (alive: ${bare.filter(pidAlive)})`,
      });
    });
  }

  test('a daemon that double-forked away from the sidecar is handed to the shell and goes at quit', async (t) => {
    const { app, record, sidecar } = await startWithTree(t, { mode: 'daemon serve' });
    await until(() => recorded(record, 'daemon').length === 1, { timeoutMs: 10000, what: 'the daemon' });
    const [daemon] = recorded(record, 'daemon');
    await until(() => ppidOf(daemon) === app.proc.pid, { timeoutMs: 10000, what: 'the daemon handed to the shell' });
    process.kill(app.proc.pid, 'SIGTERM');
    const r = await app.waitExit(30000);
    assert.equal(r.code, 0, r.stderr);
    assert.equal(pidAlive(sidecar), false);
    assert.equal(pidAlive(daemon), false, 'the daemon outlived the shell');
  });
});

// The JavaScript engine in the shell's process takes SIGUSR1 for its own threads; a signal from
// outside must neither reach its handler nor end the shell by default.
describe('signals from outside', { skip: skip ?? false }, () => {
  test('SIGUSR1 and SIGUSR2 leave the shell running; it then quits normally with its sidecar', async (t) => {
    const { app, sidecar } = await startWithTree(t, { mode: 'serve' });
    const pending = () => {
      const masks = [fs.readFileSync(`/proc/${app.proc.pid}/status`, 'utf8')];
      for (const task of fs.readdirSync(`/proc/${app.proc.pid}/task`)) {
        try { masks.push(fs.readFileSync(`/proc/${app.proc.pid}/task/${task}/status`, 'utf8')); } catch { /* ended */ }
      }
      return masks.some((m) => /^(ShdPnd|SigPnd):\s*0*[1-9a-f]/m.test(m));
    };
    for (const sig of ['SIGUSR1', 'SIGUSR2', 'SIGUSR1', 'SIGUSR2']) {
      process.kill(app.proc.pid, sig);
      await until(() => !pidAlive(app.proc.pid) || !pending(), { timeoutMs: 10000, what: `${sig} to be taken` });
    }
    assert.equal(pidAlive(app.proc.pid), true, 'the shell outlived the signals');
    await app.backend.waitUntilUp();
    process.kill(app.proc.pid, 'SIGTERM');
    const r = await app.waitExit(30000);
    assert.equal(r.signal, null, `the shell ended by ${r.signal}\n${r.stderr.slice(-2000)}`);
    assert.equal(r.code, 0, r.stderr);
    assert.equal(pidAlive(sidecar), false);
  });
});
