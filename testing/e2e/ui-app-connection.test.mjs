// The main page inside the real app, with the test backend started by the shell as its sidecar:
// how the page connects, what it does when the socket goes away, and how the shell's sidecar:error
// reaches it (its text, and whether the page stops reconnecting).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  APP_ORIGIN, APP_URL, SIDECAR_PORT, appSkipReason, launchApp, reloadMainPage, sleep, startBackend, until,
} from '../lib/index.js';

const skip = appSkipReason();

// What the page asks for on every "connected" (no session is active in a fresh HOME).
const CONNECT_SEQUENCE = [
  'mcp.list', 'skills.list', 'personas.list', 'feishu.status', 'seedream.status', 'mcp.manifests',
  'triggers.cronList', 'config.getAgentStatuses',
];

// The en-US texts of the shell's sidecar:error kinds on this platform.
const KIND_TEXTS = {
  spawn_failed: 'Unable to start background service. App files may be corrupted — try reinstalling.',
  startup_crash: 'Background service failed to start. It may be blocked by antivirus software.',
  dll_missing: 'A required system library is missing. Please reinstall the app or install its missing dependencies.',
  cpu_unsupported: 'Your CPU does not support AVX2 instructions. A CPU from 2013 or later is required.',
};

// The watchdog looks every 5 s.
const WATCHDOG_PERIOD_MS = 5000;
// Longer than the first reconnect wait (at most 1.3 s) and the 2 s spacing of forced reconnects:
// a page that still reconnects has opened a socket within this time.
const QUIET_MS = 3500;


const pathWithoutBun = () => (process.env.PATH ?? '/usr/bin:/bin').split(':')
  .filter((d) => d && !fs.existsSync(path.join(d, 'bun'))).join(':');

// The configuration the page's store holds, read through the rendered tree: the external-store
// hook of the component that reads the configuration answers with the store's current value.
const storeConfig = `() => {
  const root = document.getElementById('root');
  const key = root && Object.keys(root).find((k) => k.startsWith('__reactContainer$'));
  if (!key) return { rendered: false };
  const stack = [root[key]];
  while (stack.length) {
    const fiber = stack.pop();
    for (let h = fiber.memoizedState; h && typeof h === 'object' && 'queue' in h; h = h.next) {
      const q = h.queue;
      if (q && typeof q.getSnapshot === 'function') {
        const v = q.getSnapshot();
        if (v && typeof v === 'object' && Array.isArray(v.enabledAgents)) return { rendered: true, config: v };
      }
    }
    if (fiber.sibling) stack.push(fiber.sibling);
    if (fiber.child) stack.push(fiber.child);
  }
  return { rendered: true, config: null };
}`;

// Console lines of the page from now on (level and text; objects as JSON).
const captureConsole = `() => {
  window.__uiAppConsole = [];
  if (window.__uiAppConsoleHooked) return;
  window.__uiAppConsoleHooked = true;
  for (const level of ['log', 'warn', 'error']) {
    const orig = console[level].bind(console);
    console[level] = (...args) => {
      window.__uiAppConsole.push({ level, text: args.map((a) => {
        if (typeof a === 'string') return a;
        try { return JSON.stringify(a); } catch { return String(a); }
      }).join(' ') });
      orig(...args);
    };
  }
}`;
const consoleLines = (driver) => driver.execute('return (window.__uiAppConsole || []).slice()');

// What a polished app does when the user comes back to the window: the transport's health check.
const comeBack = (driver) => driver.execute(`window.dispatchEvent(new Event('focus'));
  document.dispatchEvent(new Event('visibilitychange'));`);

const pageText = (driver) => driver.execute('return document.body.innerText');

// The connections of the backend opened after `since` (frame log sequence number).
async function opensSince(backend, since) {
  return (await backend.frames({ dir: 'open', since })).map((f) => f.conn);
}

// Waits for a new page connection after `since` and its whole connect sequence; returns its id.
// The connection a fresh page runs its connect sequence on. Its entry opens the socket ahead, so a
// page that loads again before its start-up (a reload after a failed chunk) leaves a short one first.
async function nextConnection(backend, since, timeoutMs = 15000) {
  const asked = await backend.waitFor({ dir: 'in', kind: 'request', channel: 'config.getAgentStatuses' }, { since, timeoutMs });
  return asked.conn;
}

function requestsOn(frames, conn) {
  return frames.filter((f) => f.conn === conn && f.dir === 'in' && f.kind === 'request').map((f) => f.channel);
}

// The app, once its page has begun the connect sequence on the fake sidecar.
async function launchConnected() {
  const app = await launchApp();
  await app.backend.waitFor({ dir: 'in', kind: 'request', channel: 'config.getAgentStatuses' }, { timeoutMs: 20000 });
  return app;
}

const emitSidecarError = (driver, payload) => driver.run(
  "(payload) => window.__KOVABOX__.invoke('plugin:event|emit', { event: 'sidecar:error', payload })", payload);

describe('main page connection to the sidecar', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let backend;

  before(async () => {
    app = await launchConnected();
    ({ driver, backend } = app);
  });

  after(async () => {
    if (app) await app.stop();
  });

  test('one WebSocket at "/" with the app origin, and the connect sequence on it', async () => {
    const conns = await backend.connections();
    assert.equal(conns.length, 1, JSON.stringify(conns));
    const [c] = conns;
    assert.equal(c.origin, APP_ORIGIN);
    assert.equal(c.path, '/');
    assert.equal(c.closedAt ?? null, null, 'still open');
    assert.ok(['127.0.0.1', '::ffff:127.0.0.1'].includes(c.remoteAddress), c.remoteAddress);

    const frames = await backend.frames({});
    const asked = requestsOn(frames, c.id);
    assert.deepEqual(asked.filter((ch) => CONNECT_SEQUENCE.includes(ch)), CONNECT_SEQUENCE, asked.join(', '));
    // The backend announced "ready", so the 2 s status probe finds nothing to ask for.
    await sleep(2500);
    const later = requestsOn(await backend.frames({}), c.id);
    assert.ok(!later.includes('config.getStatus'), later.join(', '));
    // Every request got its one answer.
    const ids = frames.filter((f) => f.dir === 'in' && f.kind === 'request').map((f) => f.id);
    const answered = new Set(frames.filter((f) => f.dir === 'out' && f.kind === 'response').map((f) => f.id));
    assert.deepEqual(ids.filter((id) => !answered.has(id)), []);
  });

  test("the page's store holds the backend's configuration and follows its pushes", async () => {
    const first = await until(async () => (await driver.run(storeConfig)).config, { what: 'the configuration in the store' });
    assert.deepEqual(first.enabledAgents, ['claude', 'codex']);
    const marker = `pushed-${Date.now()}`;
    assert.equal(await backend.pushEvent('config.onConfig', { ...first, uiAppMarker: marker }), 1);
    const next = await until(async () => {
      const c = (await driver.run(storeConfig)).config;
      return c?.uiAppMarker === marker ? c : null;
    }, { what: 'the pushed configuration in the store' });
    assert.deepEqual(next.enabledAgents, ['claude', 'codex']);
  });

  const closes = [
    { name: 'a normal close (1000)', close: { code: 1000, reason: 'bye' }, code: 1000 },
    { name: 'a server error close (1011)', close: { code: 1011, reason: 'oops' }, code: 1011 },
    { name: 'a dropped TCP connection', close: { terminate: true }, code: 1006 },
  ];
  for (const c of closes) {
    test(`after ${c.name} the page reconnects and runs the connect sequence again`, async () => {
      const before = (await backend.connections()).filter((x) => !x.closedAt);
      assert.equal(before.length, 1, 'one open connection before the close');
      const since = (await backend.frames({})).at(-1).seq;
      assert.equal(await backend.closeConnections(c.close), 1);
      const conn = await nextConnection(backend, since);
      assert.notEqual(conn, before[0].id);
      const conns = await backend.connections();
      const old = conns.find((x) => x.id === before[0].id);
      assert.ok(old.closedAt, 'the old connection is closed');
      assert.equal(old.closeCode, c.code);
      const open = conns.filter((x) => !x.closedAt);
      assert.deepEqual(open.map((x) => [x.origin, x.path]), [[APP_ORIGIN, '/']], 'exactly one socket again');
      const asked = requestsOn(await backend.frames({ since }), conn);
      assert.deepEqual(asked.filter((ch) => CONNECT_SEQUENCE.includes(ch)), CONNECT_SEQUENCE);
    });
  }

  test('a frame that is not JSON leaves the connection as it is', async () => {
    const [conn] = (await backend.connections()).filter((x) => !x.closedAt).map((x) => x.id);
    const mark = (await backend.frames({})).at(-1).seq;
    assert.equal(await backend.sendRaw('{not json', conn), 1);
    const cfg = (await driver.run(storeConfig)).config;
    await backend.pushEvent('config.onConfig', { ...cfg, uiAppMarker: 'after-garbage' });
    await until(async () => (await driver.run(storeConfig)).config?.uiAppMarker === 'after-garbage',
      { what: 'the next event in the store' });
    assert.deepEqual(await opensSince(backend, mark), []);
    assert.deepEqual((await backend.frames({ dir: 'close', since: mark })), []);
  });

  test('a backend that stops answering pings is left for a new socket after the pong timeout', async () => {
    await backend.setAnswerPings(false);
    try {
      // A fresh socket, so the 20 s to the first ping start now.
      const since = (await backend.frames({})).at(-1).seq;
      await backend.closeConnections({});
      const conn = await nextConnection(backend, since);
      const ping = await backend.waitFor({ dir: 'in', kind: 'ping', conn }, { since, timeoutMs: 30000 });
      assert.match(ping.id, /^ping_\d+$/);
      const next = await backend.waitFor({ dir: 'open' }, { since: ping.seq, timeoutMs: 20000 });
      const old = (await backend.connections()).find((x) => x.id === conn);
      assert.ok(old.closedAt, 'the silent socket was closed by the page');
      assert.notEqual(next.conn, conn);
    } finally {
      await backend.setAnswerPings(true);
    }
  });

  test('a sidecar killed from outside is restarted by the shell and the page connects to the new one', async () => {
    const { pid, ppid } = await backend.processInfo();
    process.kill(pid, 'SIGKILL');
    // A wait that runs out says what the shell did about it (a restart that failed, a start that
    // never came).
    const withShellLog = (e) => {
      const lines = app.logs().split('\n').filter((l) => /sidecar/i.test(l)).slice(-8).join('\n');
      throw new Error(`${e.message}\n--- the shell's sidecar lines ---\n${lines}`, { cause: e });
    };
    // The new process has a frame log of its own; the control port is the same.
    const restarted = await until(async () => {
      try {
        const info = await backend.processInfo();
        return info.pid !== pid ? info : null;
      } catch { return null; }
    }, { timeoutMs: 2 * WATCHDOG_PERIOD_MS + 10000, what: 'the restarted sidecar' }).catch(withShellLog);
    assert.equal(restarted.ppid, ppid, 'started by the same shell');
    // The page's backoff has grown while the port was closed: up to 10.4 s after four failures.
    const conn = await nextConnection(backend, 0, 30000).catch(withShellLog);
    const conns = await backend.connections();
    assert.deepEqual(conns.map((x) => [x.id, x.origin, x.path]), [[conn, APP_ORIGIN, '/']]);
    assert.match(app.logs(), /^Sidecar exited unexpectedly: 137$/m);
  });
});

describe('sidecar:error when no bun exists: the setup step reports spawn_failed before the page exists', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let fake;

  before(async () => {
    app = await launchApp({ bun: null, env: { PATH: pathWithoutBun() }, waitForBackend: false });
    driver = app.driver;
    await until(() => /^Failed to start sidecar: /m.test(app.logs()), { what: 'the failed start' });
    // The port check has passed; from now on a backend on the sidecar port shows every attempt.
    fake = await startBackend({ port: SIDECAR_PORT, quiet: true });
    await until(async () => (await driver.run(storeConfig)).rendered, { what: 'the main page' });
  });

  after(async () => {
    await fake?.close();
    if (app) await app.stop();
  });

  test('the page makes no connection attempt, not even when the window comes back', async () => {
    await comeBack(driver);
    await sleep(QUIET_MS);
    // A page that reconnected holds an open socket that ran the whole connect sequence.
    assert.deepEqual(fake.connectionList().map((c) => [c.origin, c.closedAt ?? 'open']), [], 'connections to the sidecar port');
  });

  test('the spawn_failed text is shown', async () => {
    await until(async () => (await pageText(driver)).includes(KIND_TEXTS.spawn_failed),
      { timeoutMs: 1000, what: 'the spawn_failed text' });
  });

  test('a reload of the page connects again (the event is not delivered twice)', async () => {
    const before = fake.connectionList().length;
    await reloadMainPage(driver, APP_URL);
    await until(() => fake.connectionList().length > before, { timeoutMs: 15000, what: 'a connection after the reload' });
    await until(() => fake.frames({ dir: 'in', channel: 'config.getAgentStatuses' }).length > 0,
      { what: 'the connect sequence' });
    const last = fake.connectionList().at(-1);
    assert.equal(last.origin, APP_ORIGIN);
    assert.equal(last.path, '/');
  });
});

// The watchdog emits the other kinds only for a start that restart_sidecar recorded; the shell
// offers no way to reach that (its only caller would be a failed update install). The shell's
// own event path carries the same payloads here: the page emits them to every window.
describe('sidecar:error of each kind on a connected page', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let backend;

  before(async () => {
    app = await launchConnected();
    ({ driver, backend } = app);
  });

  after(async () => {
    if (app) await app.stop();
  });

  const cases = [
    { kind: 'spawn_failed', payload: { kind: 'spawn_failed', fatal: true, exit_code: null }, text: KIND_TEXTS.spawn_failed },
    { kind: 'dll_missing', payload: { kind: 'dll_missing', fatal: true, exit_code: 127 }, text: KIND_TEXTS.dll_missing },
    { kind: 'cpu_unsupported', payload: { kind: 'cpu_unsupported', fatal: true, exit_code: 132 }, text: KIND_TEXTS.cpu_unsupported },
    { kind: 'startup_crash (fatal after the third failure)', payload: { kind: 'startup_crash', fatal: true, exit_code: 1 }, text: KIND_TEXTS.startup_crash },
    { kind: 'startup_crash (restarting)', payload: { kind: 'startup_crash', fatal: false, exit_code: 1 }, text: KIND_TEXTS.startup_crash },
    { kind: 'an unknown kind', payload: { kind: 'no_such_kind', fatal: true, exit_code: 3 }, text: KIND_TEXTS.startup_crash },
  ];
  for (const c of cases) {
    const fatal = c.payload.fatal;
    test(`${c.kind}: ${fatal ? 'the page closes its socket and stops reconnecting' : 'the page keeps its connection'}`, async () => {
      // A fresh page (and store) for every case, connected.
      const since = (await backend.frames({})).at(-1)?.seq ?? 0;
      await reloadMainPage(driver, APP_URL);
      const conn = await nextConnection(backend, since);
      await driver.run(captureConsole);
      const mark = (await backend.frames({})).at(-1).seq;

      await emitSidecarError(driver, c.payload);
      const logged = await until(async () => (await consoleLines(driver))
        .find((l) => l.level === 'error' && l.text.startsWith('[store] Sidecar error:')), { what: 'the store to take the event' });
      // (The page's emit goes through the shell's JSON, which does not keep the key order.)
      assert.deepEqual(JSON.parse(logged.text.slice('[store] Sidecar error: '.length)), c.payload);

      if (fatal) {
        const closed = await backend.waitFor({ dir: 'close', conn }, { since: mark, timeoutMs: 5000 });
        assert.ok(closed, 'the page closed its socket');
        await comeBack(driver);
        await sleep(QUIET_MS);
        assert.deepEqual(await opensSince(backend, mark), [], 'no new connection after the fatal error');
      } else {
        await sleep(QUIET_MS);
        await comeBack(driver);
        assert.deepEqual(await opensSince(backend, mark), [], 'no second socket');
        const open = (await backend.connections()).filter((x) => !x.closedAt).map((x) => x.id);
        assert.deepEqual(open, [conn], 'the same socket stays open');
        // And it still carries events into the store.
        const cfg = (await driver.run(storeConfig)).config;
        await backend.pushEvent('config.onConfig', { ...cfg, uiAppMarker: c.kind });
        await until(async () => (await driver.run(storeConfig)).config?.uiAppMarker === c.kind,
          { what: 'an event after the non-fatal error' });
      }
    });

    test(`${c.kind}: the page shows "${c.text}"`, async () => {
      await until(async () => (await pageText(driver)).includes(c.text), { timeoutMs: 1000, what: 'the text' });
    });
  }
});
