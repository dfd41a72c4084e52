// The application store in Chromium against the test backend: connect sequence, generation checks,
// busy markers over disconnects, fatal sidecar errors, the MCP validation toast and the heal notice.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, describe, it } from 'node:test';
import { backendOnSidecarPort, openHarness, SIDECAR_PORT } from './store-harness/session.mjs';

const CONNECT_SEQUENCE = [
  'mcp.list', 'skills.list', 'personas.list', 'feishu.status', 'seedream.status', 'mcp.manifests',
  'triggers.cronList', 'session.history', 'config.getAgentStatuses',
];
const SESSION = { sessionId: 's1', cwd: '/work/project', agentType: 'claude', title: 'One' };

function onConnection(frames, conn) {
  return frames.filter((f) => f.conn === conn).map((f) => f.channel);
}

let open = null;
after(async () => {
  await open?.close();
});

async function session(opts) {
  await open?.close();
  open = await openHarness(opts);
  return open;
}

// A port that takes TCP connections and never answers the WebSocket handshake: the page stays
// "connecting" without a transport error, like a backend that is gone but not refusing.
async function silentPort() {
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(SIDECAR_PORT, '127.0.0.1', resolve));
  return async () => {
    for (const s of sockets) s.destroy();
    await new Promise((resolve) => server.close(resolve));
  };
}

describe('connect sequence', () => {
  it('sends its requests in order on every connect, the history for the stored active session', async () => {
    const s = await session({ script: { sessions: [SESSION] }, storage: { 'kova-active-session-id': 's1' } });
    await s.waitOwn({ dir: 'in', channel: 'config.getAgentStatuses' });
    const first = s.backend.frames({ dir: 'in', kind: 'request' });
    const conn = s.ownConnections()[0];
    const order = onConnection(first, conn).filter((c) => CONNECT_SEQUENCE.includes(c));
    assert.deepEqual(order.slice(0, CONNECT_SEQUENCE.length), CONNECT_SEQUENCE);
    assert.ok(!onConnection(first, conn).slice(0, order.indexOf('session.history')).includes('session.switch'));

    // After a reconnect the whole sequence runs again, in the same order.
    const since = s.backend.seq;
    s.backend.closeConnections();
    await s.waitOwn({ dir: 'in', channel: 'config.getAgentStatuses' }, since);
    const again = s.backend.frames({ dir: 'in', kind: 'request', since });
    const conn2 = s.ownConnections().at(-1);
    assert.notEqual(conn2, conn);
    assert.deepEqual(onConnection(again, conn2).filter((c) => CONNECT_SEQUENCE.includes(c)).slice(0, CONNECT_SEQUENCE.length), CONNECT_SEQUENCE);
    await s.settled();
    const state = await s.state();
    assert.equal(state.sessions.activeSessionId, 's1');
    assert.equal(state.connection.status, 'ready');
  });

  it('drops the answers of a connect that a backend-scoped reset overtook', async () => {
    // The answers wait until the reset is done, however slow the machine.
    let release;
    const afterReset = new Promise((resolve) => (release = resolve));
    const s = await session({
      script: {
        answers: [
          { channel: 'skills.list', result: [{ name: 'late-skill', dirName: 'late-skill' }], after: afterReset, once: true },
          { channel: 'mcp.list', result: [{ name: 'late', validationIssues: [{ kind: 'missing_field', field: 'command' }] }], after: afterReset, once: true },
        ],
      },
    });
    const skills = await s.waitOwn({ dir: 'in', channel: 'skills.list' });
    const generation = await s.eval(() => window.__storeTest.generation());
    const keys = ['kova-active-session-id', 'kova-workspace-states', 'kova-preview-workspaces'];
    const { resets, storage } = await s.eval((names) => {
      let n = 0;
      window.addEventListener('kova:backend-scoped-reset', () => n++);
      window.__storeTest.actions.resetBackendScopedState();
      const left = names.map((k) => localStorage.getItem(k));
      return new Promise((resolve) => setTimeout(() => resolve({ resets: n, storage: left }), 0));
    }, keys);
    assert.equal(resets, 1);
    assert.deepEqual(storage, [null, null, null]);
    assert.equal(await s.eval(() => window.__storeTest.generation()), generation + 1);
    release();
    await s.waitOwn({ dir: 'out', kind: 'response', id: skills.id });
    await s.settled();
    const state = await s.state();
    assert.deepEqual(state.skills.list, []);
    assert.deepEqual(state.mcp.servers, []);
    assert.deepEqual(await s.eval(() => window.__storeTest.toastTitles()), []);
    // The workspace panels save their emptied state a moment after the reset: nothing of the old backend.
    const later = await s.eval((names) => names.map((k) => localStorage.getItem(k)), keys);
    assert.equal(later[0], null);
    for (const v of later.slice(1)) assert.ok(v === null || v === '{}', `stored ${v}`);
  });
});

describe('busy markers', () => {
  it('survive a short disconnect and are cleared 5 s after one that lasts', async () => {
    const s = await session({ script: { sessions: [SESSION] } });
    await s.eval(() => window.__storeTest.actions.addUserMessage('s1', 'hello'));
    await s.eval(() => window.__storeTest.transportStates.splice(0));

    // Short: the backend drops the connection, the transport is back within its first retry.
    s.backend.closeConnections();
    await s.waitState(() => window.__storeTest.transportStates.includes('connected'));
    let state = await s.state();
    assert.deepEqual(state.sessions.processingSessions, ['s1']);
    assert.deepEqual(await s.eval(() => window.__storeTest.transportStates.slice()), ['disconnected', 'connecting', 'connected']);

    // Long: nothing answers the handshake; the markers go after 5 s without a transport error.
    await s.eval(() => window.__storeTest.transportStates.splice(0));
    await s.backend.close();
    const release = await silentPort();
    try {
      const started = Date.now();
      await s.waitState(() => window.__storeTest.state().sessions.processingSessions.length === 0, undefined, 15000);
      const elapsed = Date.now() - started;
      const states = await s.eval(() => window.__storeTest.transportStates.slice());
      assert.ok(!states.includes('connected') && !states.includes('error'), `states ${states}`);
      assert.ok(elapsed >= 4500, `cleared after ${elapsed} ms`);
      state = await s.state();
      assert.equal(state.connection.status, 'connecting');
      assert.equal(state.connection.error, 'Sidecar disconnected, reconnecting...');
    } finally {
      await release();
      s.backend = await backendOnSidecarPort();
    }
  });
});

describe('sidecar errors', () => {
  it('a fatal error shows its text and stops reconnecting', async () => {
    const s = await session({ shell: true });
    await s.waitState(() => (window.__shellHandlers['sidecar:error'] ?? []).length > 0);
    const connections = s.ownConnections().length;
    await s.eval(() => window.__shellHandlers['sidecar:error'].forEach((h) => h({ kind: 'dll_missing', fatal: true, exit_code: 127 })));
    const state = await s.state();
    assert.equal(state.connection.status, 'error');
    assert.equal(state.connection.error, 'A required system library is missing. Please reinstall the app or install its missing dependencies.');
    assert.equal(await s.eval(() => window.__storeTest.transportState()), 'disconnected');
    // Longer than the first reconnect delay can be (1.3 s): no new connection comes.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.equal(s.ownConnections().length, connections);
    assert.equal((await s.state()).connection.error, state.connection.error);
  });
});

describe('toasts', () => {
  it('the MCP validation toast shows once per backend', async () => {
    const s = await session({
      script: {
        answers: [{
          channel: 'mcp.list',
          result: [
            { name: 'broken', validationIssues: [{ kind: 'missing_field', field: 'command' }] },
            { name: 'fine', validationIssues: [] },
            { name: '<b>odd</b>', validationIssues: [{ kind: 'invalid_transport', value: 'ws' }] },
          ],
        }],
      },
    });
    const title = '2 MCP server(s) skipped due to invalid config: broken, <b>odd</b>';
    await s.waitState((t) => window.__storeTest.toastTitles().includes(t), title);
    assert.equal(await s.page.locator('[data-sonner-toast] b').count(), 0);

    const reconnect = async () => {
      const since = s.backend.seq;
      s.backend.closeConnections();
      await s.waitOwn({ dir: 'in', channel: 'mcp.list' }, since);
      await s.settled();
    };
    await reconnect();
    assert.equal((await s.eval(() => window.__storeTest.toastTitles())).filter((t) => t === title).length, 1);

    await s.eval(() => window.__storeTest.actions.resetBackendScopedState());
    await reconnect();
    await s.waitState((t) => window.__storeTest.toastTitles().filter((x) => x === t).length === 2, title);
    // Its action opens the settings on the integrations tab.
    await s.page.locator('[data-sonner-toast] [data-button]').first().click();
    await s.page.locator('[data-settings-view] [aria-current="page"][data-tab="integrations"]').waitFor();
  });

  it('the local model heal notice shows once although both paths deliver it', async () => {
    const notice = { oldModelId: 'whisper-large', newModelId: 'whisper-small' };
    const s = await session({
      script: { answers: [{ channel: 'speech.localModelHealNotice', result: notice, events: [{ channel: 'speech.onLocalModelHealed', data: notice }] }] },
    });
    await s.waitOwn({ dir: 'out', channel: 'speech.onLocalModelHealed' });
    await s.settled();
    await s.waitState(() => window.__storeTest.toastTitles().includes('Local model switched'));
    await s.backend.pushEvent('speech.onLocalModelHealed', notice);
    await s.settled();
    const titles = await s.eval(() => window.__storeTest.toastTitles());
    assert.equal(titles.filter((t) => t === 'Local model switched').length, 1);
    const description = await s.page.locator('[data-sonner-toast] [data-description]').first().textContent();
    assert.match(description, /from whisper-large to whisper-small/);
    assert.deepEqual(s.errors, []);
  });
});
