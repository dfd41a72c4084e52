// The sidecar as the real app supervises it: how it is started (recorded by the fake bun), what
// the page hears when it cannot be started, how the watchdog handles exits, and that quitting the
// app ends the whole sidecar tree and frees the port.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  FAKE_BUN, SIDECAR_PORT, appSkipReason, launchApp, prepareSandbox, sleep, startAppDirect, until,
} from '../lib/index.js';
import {
  captureEvents, fdTargets, livePidsWithEnv, portBindable, procStat, processGone, readBunRecord, requestWindowClose,
  threadWaitingToWrite,
} from '../lib/backend-helpers.js';

const skip = appSkipReason();
// The watchdog looks every 5 s; waiting a little longer than one period shows that a pass happened.
const WATCHDOG_PERIOD_MS = 5000;

// PATH without any folder that holds a bun.
const pathWithoutBun = () => (process.env.PATH ?? '/usr/bin:/bin').split(':')
  .filter((d) => d && !fs.existsSync(path.join(d, 'bun'))).join(':');

const spawnFailed = '{"kind":"spawn_failed","fatal":true,"exit_code":null}';

describe('sidecar start', { skip: skip ?? false }, () => {
  const layouts = [
    { name: 'without a bundled uv', uv: false },
    { name: 'with resources/uv', uv: true },
  ];
  for (const layout of layouts) {
    test(`the app runs <exe dir>/resources/bun with the sidecar environment, a stdin pipe and a group of its own (${layout.name})`, async (t) => {
      const sandbox = prepareSandbox({});
      if (layout.uv) {
        fs.writeFileSync(path.join(sandbox.resources, 'uv'), '#!/bin/sh\nexit 0\n');
        fs.chmodSync(path.join(sandbox.resources, 'uv'), 0o755);
      }
      const record = path.join(sandbox.root, 'bun-record.txt');
      const h = await startAppDirect({
        sandbox,
        env: {
          FAKE_BUN_RECORD: record,
          // What the shell's own environment holds is replaced, not passed on.
          KOVA_WS_PORT: '1', KOVA_UV_PATH: '/elsewhere/uv', KOVA_RESOURCE_DIR: '/elsewhere',
          KOVA_BE2E_PASSED_ON: 'yes',
        },
      });
      t.after(() => h.stop());
      await h.backend.waitUntilUp();

      const runs = readBunRecord(record);
      assert.equal(runs.length, 1, 'one start');
      const [run] = runs;
      const resources = sandbox.resources;
      assert.equal(run.exe, path.join(resources, 'bun'));
      assert.deepEqual(run.args, ['run', path.join(resources, 'sidecar', 'dist', 'index.js')]);
      assert.equal(run.cwd, sandbox.root, "the shell's own working folder");
      assert.equal(run.env.KOVA_WS_PORT, '19720');
      assert.equal(run.env.KOVA_UV_PATH, layout.uv ? path.join(resources, 'uv') : 'uv');
      assert.equal(run.env.KOVA_RESOURCE_DIR, resources);
      assert.equal(run.env.KOVA_BE2E_PASSED_ON, 'yes', "the rest of the shell's environment is passed on");
      const text = fs.readFileSync(record, 'utf8');
      for (const name of ['KOVA_WS_PORT', 'KOVA_UV_PATH', 'KOVA_RESOURCE_DIR']) {
        assert.equal(text.split('\n').filter((l) => l.startsWith(`env ${name}=`)).length, 1, `${name} once`);
      }

      // Its own process group, in the app's session; the app is its parent.
      const appPid = h.proc.pid;
      const appStat = procStat(appPid);
      assert.equal(run.ppid, appPid);
      assert.equal(run.pgid, run.pid, 'leader of a new process group');
      assert.notEqual(run.pgid, appStat.pgid);
      assert.equal(run.sid, appStat.sid);

      // Standard input: a pipe whose write end the app holds and never writes to or closes.
      assert.match(run.stdin, /^pipe:\[\d+\]$/);
      assert.equal(run.stdinReady, 'no', 'nothing waiting on stdin, not even end of file');
      assert.ok(fdTargets(appPid).includes(run.stdin), 'the app holds the other end of the pipe');
      const info = await h.backend.processInfo();
      assert.equal(info.pid, run.pid, 'the sidecar is the process the app started');
      assert.equal(info.env.KOVA_WS_PORT, '19720');

      const bun = path.join(resources, 'bun');
      const script = path.join(resources, 'sidecar', 'dist', 'index.js');
      // Keep-awake reports from its own thread and may land between these lines.
      const supervisorLines = h.proc.stderr.split('\n').filter((line) => !line.startsWith('[keepalive]')).join('\n');
      assert.match(supervisorLines, new RegExp(
        `^Starting Bun sidecar: ${esc(bun)} run ${esc(script)} \\(exists: true\\)\\nresource_dir: ${esc(sandbox.appDir)}\\nBun sidecar started with PID: ${run.pid}$`, 'm'));
    });
  }

  test("the sidecar shares the app's stdout and stderr and inherits no other descriptor of the app", async (t) => {
    const sandbox = prepareSandbox({});
    const record = path.join(sandbox.root, 'bun-record.txt');
    // hang: the fake bun itself stays, so its descriptors are what the app handed over.
    const h = await startAppDirect({ sandbox, env: { FAKE_BUN_RECORD: record, FAKE_BUN_MODE: 'hang' } });
    t.after(() => h.stop());
    const [run] = await until(() => (readBunRecord(record).length ? readBunRecord(record) : null), { what: 'the start record' });
    const link = (pid, fd) => fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    assert.equal(link(run.pid, 1), link(h.proc.pid, 1), 'stdout inherited');
    assert.equal(link(run.pid, 2), link(h.proc.pid, 2), 'stderr inherited');
    const others = fs.readdirSync(`/proc/${run.pid}/fd`).filter((fd) => Number(fd) > 2)
      .map((fd) => link(run.pid, fd))
      // bash keeps the script it runs open
      .filter((target) => target !== path.join(sandbox.resources, 'bun'));
    assert.deepEqual(others, [], 'no socket, pipe or file of the app leaks into the sidecar');
  });

  test('without resources/bun the bun on PATH runs; empty and relative PATH entries are never searched', async (t) => {
    const sandbox = prepareSandbox({ bun: null });
    const record = path.join(sandbox.root, 'bun-record.txt');
    const binDir = path.join(sandbox.root, 'bin');
    fs.mkdirSync(binDir);
    fs.copyFileSync(FAKE_BUN, path.join(binDir, 'bun'));
    fs.chmodSync(path.join(binDir, 'bun'), 0o755);
    // A decoy in the app's working folder, which "" and "." on PATH would name.
    const decoyRan = path.join(sandbox.root, 'decoy-ran');
    fs.writeFileSync(path.join(sandbox.root, 'bun'), `#!/bin/sh\ntouch '${decoyRan}'\nexit 3\n`);
    fs.chmodSync(path.join(sandbox.root, 'bun'), 0o755);
    const h = await startAppDirect({
      sandbox, env: { FAKE_BUN_RECORD: record, PATH: `:.:bin:${binDir}:${pathWithoutBun()}` },
    });
    t.after(() => h.stop());
    await h.backend.waitUntilUp();
    const [run] = readBunRecord(record);
    assert.equal(run.exe, path.join(binDir, 'bun'));
    assert.deepEqual(run.args, ['run', path.join(sandbox.resources, 'sidecar', 'dist', 'index.js')]);
    assert.equal(fs.existsSync(decoyRan), false, 'the bun in the working folder never ran');
    assert.match(h.proc.stderr, /^Starting Bun sidecar: bun run \S+\/resources\/sidecar\/dist\/index\.js \(exists: true\)$/m);
  });

  test('a missing sidecar script is started all the same and logged with (exists: false)', async (t) => {
    const sandbox = prepareSandbox({ sidecar: false });
    const record = path.join(sandbox.root, 'bun-record.txt');
    const h = await startAppDirect({ sandbox, sidecar: false, env: { FAKE_BUN_RECORD: record } });
    t.after(() => h.stop());
    const script = path.join(sandbox.resources, 'sidecar', 'dist', 'index.js');
    await h.waitForStderr(/^Bun sidecar started with PID: \d+$/m, 15000);
    assert.match(h.proc.stderr, new RegExp(`^Starting Bun sidecar: ${esc(path.join(sandbox.resources, 'bun'))} run ${esc(script)} \\(exists: false\\)$`, 'm'));
    const [run] = await until(() => (readBunRecord(record).length ? readBunRecord(record) : null), { what: 'the start record' });
    assert.deepEqual(run.args, ['run', script]);
  });

  test('with no bun anywhere the page receives spawn_failed once and the app keeps running', async (t) => {
    const app = await launchApp({ bun: null, env: { PATH: pathWithoutBun() }, waitForBackend: false });
    t.after(() => app.stop());
    // The setup step emitted before the page existed; the shell queued it and hands it to the
    // page's first listener, which is ours unless the main page's store listened first.
    const events = await captureEvents(app.driver, 'sidecar:error');
    const onListen = await events();
    if (onListen.length === 0) t.diagnostic("the main page's store took the queued start-up event before the test listened");
    else assert.deepEqual(onListen, [spawnFailed], 'delivered with the listen, in key order');
    // The watchdog then finds no process at each pass and emits nothing more.
    await sleep(WATCHDOG_PERIOD_MS + 1500);
    assert.deepEqual(await events(), onListen, 'nothing after the start-up event');
    const lines = app.logs().split('\n');
    assert.equal(lines.filter((l) => /^Starting Bun sidecar: bun run \S+\/resources\/sidecar\/dist\/index\.js \(exists: true\)$/.test(l)).length, 1);
    assert.equal(lines.filter((l) => l === 'Failed to start sidecar: No such file or directory').length, 1);
    assert.equal(lines.filter((l) => /Bun sidecar started with PID|Restarting sidecar/.test(l)).length, 0);
    assert.deepEqual(await app.driver.run("() => window.__KOVABOX__.invoke('plugin:app|name')"), 'Kovabox');
  });
});

describe('sidecar watchdog', { skip: skip ?? false }, () => {
  test('a sidecar that dies and cannot be started again ends in spawn_failed, once', async (t) => {
    const app = await launchApp({ env: { PATH: pathWithoutBun() } });
    t.after(() => app.stop());
    const events = await captureEvents(app.driver, 'sidecar:error');
    const { pid } = await app.backend.processInfo();
    fs.rmSync(path.join(app.sandbox.resources, 'bun'));
    process.kill(pid, 'SIGKILL');
    await until(async () => (await events()).length > 0, { timeoutMs: 2 * WATCHDOG_PERIOD_MS + 5000, what: 'sidecar:error' });
    await sleep(WATCHDOG_PERIOD_MS + 1500);
    assert.deepEqual(await events(), [spawnFailed], 'the watchdog gave up after one failed restart');
    const log = app.logs();
    const lines = log.split('\n');
    const from = lines.indexOf('Sidecar exited unexpectedly: 137');
    assert.ok(from >= 0, 'the exit by SIGKILL is logged as 128 + 9');
    assert.deepEqual(lines.slice(from, from + 3).map((l) => l.replace(/ \S+\/resources\//, ' <res>/')), [
      'Sidecar exited unexpectedly: 137',
      'Restarting sidecar...',
      'Starting Bun sidecar: bun run <res>/sidecar/dist/index.js (exists: true)',
    ]);
    assert.equal(lines.filter((l) => l === 'Failed to restart sidecar: No such file or directory').length, 1);
    assert.deepEqual(await app.driver.run("() => window.__KOVABOX__.invoke('plugin:app|name')"), 'Kovabox');
  });

  // The setup step records its start before the watchdog exists, and the watchdog restamps every
  // restart before it sleeps, so it always looks 5 s or more after a start: exits of those starts
  // are normal exits, restarted without an event. Start-up failures can only be seen for a start
  // that restart_sidecar records (after a failed update install).
  test('exits with status 1, 127 and by SIGILL are logged with their codes and restarted, without an event', async (t) => {
    const modes = path.join(fs.mkdtempSync('/tmp/kova-be2e-'), 'modes');
    t.after(() => fs.rmSync(path.dirname(modes), { recursive: true, force: true }));
    fs.writeFileSync(modes, 'exit:1\nexit:127\nsigill\n');
    const app = await launchApp({ env: { FAKE_BUN_MODES_FILE: modes }, waitForBackend: false });
    t.after(() => app.stop());
    const events = await captureEvents(app.driver, 'sidecar:error');
    await app.backend.waitUntilUp();
    const lines = app.logs().split('\n').filter((l) => /^(Sidecar |Restarting sidecar|Failed to)/.test(l));
    assert.deepEqual(lines, [
      'Sidecar exited unexpectedly: 1', 'Restarting sidecar...', 'Sidecar restarted successfully',
      'Sidecar exited unexpectedly: 127', 'Restarting sidecar...', 'Sidecar restarted successfully',
      'Sidecar exited unexpectedly: 132', 'Restarting sidecar...', 'Sidecar restarted successfully',
    ]);
    assert.deepEqual(await events(), []);
  });
});

describe('the log behind a slow reader', { skip: skip ?? false }, () => {
  // The sidecar shares the app's stderr and its runtime makes it non-blocking; a reader that falls
  // behind must hold the app's lines up, not lose them.
  test("the watchdog's lines all arrive, in order, after the reader of the app's stderr was behind", async (t) => {
    const dir = fs.mkdtempSync('/tmp/kova-logfifo-');
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const fifo = path.join(dir, 'stderr');
    execFileSync('mkfifo', [fifo]);
    const { O_RDONLY, O_WRONLY, O_NONBLOCK } = fs.constants;
    const reader = fs.openSync(fifo, O_RDONLY | O_NONBLOCK);
    // Blocking, as a harness's pipe is until the sidecar starts.
    const appEnd = fs.openSync(fifo, O_WRONLY);
    let h;
    try {
      h = await startAppDirect({ stderr: appEnd });
    } finally { fs.closeSync(appEnd); }
    t.after(async () => { await h.stop(); fs.closeSync(reader); });
    let text = '';
    const drain = () => {
      const buf = Buffer.alloc(1 << 16);
      for (;;) {
        let n;
        try { n = fs.readSync(reader, buf); } catch (e) { if (e.code === 'EAGAIN') return; throw e; }
        if (n === 0) return;
        text += buf.toString('utf8', 0, n);
      }
    };
    const { pid } = await until(async () => { drain(); return h.backend.processInfo(); }, { timeoutMs: 20000, what: 'the sidecar' });
    drain();
    const flags = parseInt(/^flags:\s*(\d+)/m.exec(fs.readFileSync(`/proc/${h.proc.pid}/fdinfo/2`, 'utf8'))[1], 8);
    assert.ok(flags & O_NONBLOCK, "the sidecar has made the app's stderr non-blocking");

    // Fill the pipe to the last byte with lines of its own, then end the sidecar.
    const from = text.length;
    const filler = fs.openSync(fifo, O_WRONLY | O_NONBLOCK);
    for (const size of [64, 32, 16, 8, 4, 2, 1]) {
      const line = Buffer.from(`${'#'.repeat(size - 1)}\n`);
      for (;;) {
        try { fs.writeSync(filler, line); } catch (e) { if (e.code === 'EAGAIN') break; throw e; }
      }
    }
    fs.closeSync(filler);
    process.kill(pid, 'SIGKILL');
    const newPid = async () => {
      try { const info = await h.backend.processInfo(); return info.pid !== pid ? info.pid : null; } catch { return null; }
    };
    // The app waits for room, or (when it dropped its lines) the watchdog restarts the sidecar meanwhile.
    const seen = await until(async () => (threadWaitingToWrite(h.proc.pid, 2) ? 'waiting' : (await newPid()) ? 'restarted' : null),
      { timeoutMs: 3 * WATCHDOG_PERIOD_MS + 10000, what: "the app's next log line" });
    t.diagnostic(`with the pipe full: ${seen}`);

    const restarted = await until(async () => { drain(); return newPid(); }, { timeoutMs: 20000, what: 'the new sidecar' });
    // The setup step and the new sidecar write here too.
    const watchdogLines = () => text.slice(from).split('\n')
      .filter((l) => /^(Sidecar |Restarting sidecar|Failed to|Starting Bun sidecar|resource_dir|Bun sidecar started)/.test(l));
    // Lines that never come show in the comparison below.
    await until(() => { drain(); return watchdogLines().includes('Sidecar restarted successfully'); },
      { timeoutMs: 10000, what: 'the last line of the restart' }).catch(() => {});
    const bun = path.join(h.sandbox.resources, 'bun');
    const script = path.join(h.sandbox.resources, 'sidecar', 'dist', 'index.js');
    assert.deepEqual(watchdogLines(), [
      'Sidecar exited unexpectedly: 137',
      'Restarting sidecar...',
      `Starting Bun sidecar: ${bun} run ${script} (exists: true)`,
      `resource_dir: ${h.sandbox.appDir}`,
      `Bun sidecar started with PID: ${restarted}`,
      'Sidecar restarted successfully',
    ]);
  });
});

describe('sidecar stop', { skip: skip ?? false }, () => {
  const quits = [
    { name: 'SIGTERM to the app', quit: (h) => process.kill(h.proc.pid, 'SIGTERM') },
    { name: 'SIGHUP to the app', quit: (h) => process.kill(h.proc.pid, 'SIGHUP') },
    { name: 'SIGINT to the app', quit: (h) => process.kill(h.proc.pid, 'SIGINT') },
    { name: 'closing the main window', quit: (h) => requestWindowClose(h.env.DISPLAY, 'Kovabox') },
    {
      name: 'SIGTERM while the sidecar ignores SIGTERM',
      mode: 'children setsid-grandchild ignore-term hang',
      quit: (h) => process.kill(h.proc.pid, 'SIGTERM'),
      log: /^Sidecar did not exit within 5s, sending SIGKILL$/m,
    },
  ];
  for (const q of quits) {
    test(`${q.name} ends the whole sidecar tree, a setsid grandchild included, and frees port ${SIDECAR_PORT}`, async (t) => {
      const sandbox = prepareSandbox({});
      const record = path.join(sandbox.root, 'bun-record.txt');
      const mode = q.mode ?? 'children setsid-grandchild serve';
      const h = await startAppDirect({ sandbox, env: { FAKE_BUN_RECORD: record, FAKE_BUN_MODE: mode } });
      t.after(() => h.stop());

      const run = await until(() => {
        const r = readBunRecord(record)[0];
        return r && r.children.length === 2 && r.grandchildren.length === 1 && r.middles.length === 1 ? r : null;
      }, { timeoutMs: 20000, what: 'the fake bun to start its children' });
      if (mode.endsWith('serve')) {
        await h.backend.waitUntilUp();
        assert.equal(await portBindable(SIDECAR_PORT), false, 'the sidecar holds the port');
      }
      const tree = [run.pid, ...run.children, ...run.middles, ...run.grandchildren];
      for (const pid of tree) assert.equal(processGone(pid), false, `${pid} runs before the quit`);
      // setsid runs in the background: wait until the grandchild has its own session.
      const gc = await until(() => {
        const st = procStat(run.grandchildren[0]);
        return st && st.sid === st.pid ? st : null;
      }, { what: 'the grandchild to be in a session of its own' });
      assert.notEqual(gc.pgid, run.pgid, 'the grandchild left the sidecar group');

      await q.quit(h);
      const exit = await h.waitExit(20000);
      assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: 0, signal: null }, exit.stderr.slice(-2000));
      // The stop returns only when the tree is gone, so nothing may be left once the app has exited.
      assert.deepEqual(tree.filter((pid) => !processGone(pid)), [], 'left of the tree');
      assert.deepEqual(livePidsWithEnv('KOVA_RESOURCE_DIR', sandbox.resources), [], 'no process with the sidecar environment');
      assert.equal(await portBindable(SIDECAR_PORT), true, `port ${SIDECAR_PORT} is free`);
      if (q.log) assert.match(exit.stderr, q.log);
      else assert.doesNotMatch(exit.stderr, /did not exit within/);
    });
  }
});

function esc(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
