// The test backend keeps the protocol contract the pages rely on; checked with a real WebSocket.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import net from 'node:net';
import path from 'node:path';
import {
  ProtocolClient, freePort, prepareSandbox, startBackend, startBackendChild, startProcess, until,
} from '../lib/index.js';

describe('test backend protocol', () => {
  let backend;
  const clients = [];
  const connect = async (opts) => {
    const c = await new ProtocolClient(backend.url, opts).open();
    clients.push(c);
    return c;
  };

  before(async () => { backend = await startBackend({ port: 0, quiet: true }); });
  after(async () => { for (const c of clients) c.close(); await backend.close(); });
  beforeEach(async () => {
    for (const c of clients.splice(0)) c.close();
    await until(() => backend.openConnections().length === 0, { what: 'connections of the last test to close' });
    backend.reset();
  });

  test('greets a new connection with configuration, status and the session list', async () => {
    const c = await connect();
    const first = await c.next((f) => f.channel === 'session.onListUpdated');
    assert.deepEqual(first, { kind: 'event', channel: 'session.onListUpdated', data: { sessions: [] } });
    assert.deepEqual(c.frames.slice(0, 2).map((f) => [f.kind, f.channel]),
      [['event', 'config.onConfig'], ['event', 'config.onStatus']]);
    assert.deepEqual(c.frames[1].data, { state: 'ready' });
    assert.ok(Array.isArray(c.frames[0].data.enabledAgents));
  });

  test('answers every ping with a pong of the same id, in order', async () => {
    const c = await connect();
    const ids = ['ping_1', 'ping_2', 'ping_42', 'x y "z"'];
    const from = c.frames.length;
    for (const id of ids) c.send({ kind: 'ping', id });
    await c.next((f) => f.kind === 'pong' && f.id === ids.at(-1), { from });
    assert.deepEqual(c.frames.slice(from).filter((f) => f.kind === 'pong'), ids.map((id) => ({ kind: 'pong', id })));
  });

  test('default answers: one response per request, result without error key or error text', async () => {
    const c = await connect();
    const cases = [
      { channel: 'config.getStatus', result: { state: 'ready' } },
      { channel: 'config.getAgentStatuses', result: { claude: { state: 'ready', error: null }, codex: { state: 'ready', error: null } } },
      { channel: 'mcp.list', result: [] },
      { channel: 'skills.list', result: [] },
      { channel: 'personas.list', result: [] },
      { channel: 'mcp.manifests', result: [] },
      { channel: 'triggers.cronList', result: [] },
      { channel: 'speech.localModelHealNotice', result: null },
      { channel: 'tabs.report', params: { cwd: '/w', sessionIds: [] }, result: null },
      { channel: 'session.history', params: { sessionId: 'nope' }, error: 'Session not found: nope' },
      { channel: 'no.suchChannel', error: 'Unknown channel: no.suchChannel' },
      { channel: '', error: 'invalid request: missing channel' },
    ];
    for (const k of cases) {
      const res = await c.request(k.channel, k.params);
      if ('error' in k) {
        assert.equal(res.error, k.error, k.channel);
        assert.ok(!('result' in res), k.channel);
      } else {
        assert.deepEqual(res.result, k.result, k.channel);
        assert.ok(!('error' in res), `${k.channel} has no error key`);
      }
    }
    // A final ping flushes anything that might still come: still exactly one response each.
    await c.ping('flush');
    for (const id of new Set(c.frames.filter((f) => f.kind === 'response').map((f) => f.id))) {
      assert.equal(c.responsesFor(id).length, 1, id);
    }
  });

  test('a request without params is answered like one with them', async () => {
    const c = await connect();
    const res = await c.request('feishu.status');
    assert.equal(res.kind, 'response');
    assert.equal(res.result.configured, false);
  });

  test('scripted answers: result, error, non-text error, delay, one-shot before lasting, params match', async () => {
    const c = await connect();
    backend.setAnswer({ channel: 'skills.list', result: [{ name: 'A', dirName: 'a' }] });
    backend.setAnswer({ channel: 'skills.list', once: true, error: 'first call fails' });
    backend.setAnswer({ channel: 'skills.get', match: { name: 'x' }, result: 'X text' });
    backend.setAnswer({ channel: 'skills.get', error: 'no such skill' });
    backend.setAnswer({ channel: 'mcp.list', error: { code: 7 } });
    backend.setAnswer({ channel: 'personas.list', delayMs: 150, result: ['late'] });

    assert.equal((await c.request('skills.list')).error, 'first call fails');
    assert.deepEqual((await c.request('skills.list')).result, [{ name: 'A', dirName: 'a' }]);
    assert.equal((await c.request('skills.get', { name: 'x' })).result, 'X text');
    assert.equal((await c.request('skills.get', { name: 'y' })).error, 'no such skill');
    assert.deepEqual((await c.request('mcp.list')).error, { code: 7 });

    const from = c.frames.length;
    const late = c.request('personas.list', undefined, { id: 'late' });
    await c.ping('during-delay');
    assert.equal(c.responsesFor('late').length, 0, 'a delayed answer comes after the pong');
    assert.deepEqual((await late).result, ['late']);
    assert.ok(c.frames.findIndex((f, i) => i >= from && f.kind === 'pong') < c.frames.findIndex((f) => f.id === 'late'));
  });

  test('"no answer" keeps the request open while pings are still answered', async () => {
    const c = await connect();
    backend.setAnswer({ channel: 'config.getStatus', noAnswer: true });
    c.send({ kind: 'request', id: 'silent', channel: 'config.getStatus' });
    await c.ping('after-silent');
    assert.equal(c.responsesFor('silent').length, 0);
    backend.clearAnswers('config.getStatus');
    assert.deepEqual((await c.request('config.getStatus')).result, { state: 'ready' });
  });

  test('pushes events to every open connection; rules can push events and close', async () => {
    const a = await connect();
    const b = await connect();
    assert.equal(backend.pushEvent('chat.onTimeoutWarning', { sessionId: 's1' }), 2);
    for (const c of [a, b]) {
      assert.deepEqual(await c.next({ channel: 'chat.onTimeoutWarning' }),
        { kind: 'event', channel: 'chat.onTimeoutWarning', data: { sessionId: 's1' } });
    }
    backend.setAnswer({ channel: 'session.close', result: null, events: [{ channel: 'tabs.onTabsUpdated', data: { cwd: '/w', tabs: [] } }], close: { code: 4001, reason: 'bye' } });
    const res = await a.request('session.close', { sessionId: 's1' });
    assert.equal(res.result, null);
    await a.next({ channel: 'tabs.onTabsUpdated' });
    assert.deepEqual(await a.waitClosed(), { code: 4001, reason: 'bye' });
    assert.equal(b.closed, null, 'only the asking connection is closed');
  });

  test('ignores frames that are not JSON and frames of other kinds; can send a non-JSON frame', async () => {
    const c = await connect();
    c.sendText('this is not json');
    c.send({ kind: 'response', id: 'x', result: 1 });
    c.send({ kind: 'event', channel: 'x.onY', data: 1 });
    c.send({ kind: 'pong', id: 'p' });
    await c.ping('still-alive');
    assert.equal(c.frames.filter((f) => f.kind === 'response').length, 0);
    const bad = backend.frames({ dir: 'in' }).find((f) => f.text === 'this is not json');
    assert.ok(bad.parseError);

    assert.equal(backend.sendRaw('{broken'), 1);
    const raw = await c.next({ kind: '__not_json__' });
    assert.equal(raw.text, '{broken');
  });

  test('logs every frame both ways with the connection and its Origin', async () => {
    const c = await connect({ origin: 'kovabox://localhost' });
    await c.request('config.getStatus', undefined, { id: 'logged' });
    const conn = backend.connectionList().at(-1);
    assert.equal(conn.origin, 'kovabox://localhost');
    assert.equal(conn.path, '/');
    const mine = backend.frames({ conn: conn.id });
    assert.equal(mine[0].dir, 'open');
    assert.equal(mine[0].origin, 'kovabox://localhost');
    const req = mine.find((f) => f.dir === 'in' && f.id === 'logged');
    const res = mine.find((f) => f.dir === 'out' && f.id === 'logged');
    assert.deepEqual(req.frame, { kind: 'request', id: 'logged', channel: 'config.getStatus' });
    assert.equal(res.kind, 'response');
    assert.ok(req.seq < res.seq);
  });

  test('pong answering can be switched off (for heartbeat timeout tests)', async () => {
    const c = await connect();
    backend.answerPings = false;
    c.send({ kind: 'ping', id: 'unanswered' });
    const res = await c.request('config.getStatus');
    assert.equal(res.kind, 'response');
    assert.equal(c.frames.filter((f) => f.kind === 'pong').length, 0);
  });

  test('sessions: create is idempotent by clientCreateId and updates the list; delete notifies', async () => {
    const c = await connect();
    const params = { cwd: '/home/u/proj', agentType: 'codex', clientCreateId: 'cc-1' };
    const from = c.frames.length;
    const one = (await c.request('session.create', params)).result;
    const two = (await c.request('session.create', params)).result;
    assert.equal(one.sessionId, two.sessionId);
    assert.equal(one.agentType, 'codex');
    assert.equal(one.cwd, '/home/u/proj');
    const updates = c.frames.slice(from).filter((f) => f.channel === 'session.onListUpdated');
    assert.equal(updates.length, 1);
    assert.deepEqual(updates[0].data.sessions.map((s) => s.sessionId), [one.sessionId]);

    const del = await c.request('session.delete', { sessionId: one.sessionId });
    assert.equal(del.result, null);
    assert.deepEqual((await c.next({ channel: 'session.onDeleted' })).data, { sessionId: one.sessionId });
  });

  test('chat.send streams the scripted answer as deltas and keeps it in the history', async () => {
    const c = await connect();
    backend.setAgent({ reply: 'Echo: {message}!', chunkSize: 3, intervalMs: 1, thought: 'hmm' });
    const sessionId = (await c.request('session.create', { cwd: '/w', agentType: 'claude' })).result.sessionId;
    const from = c.frames.length;
    const res = await c.request('chat.send', { message: 'hi you', sessionId, messageId: 'u-1' });
    assert.equal(res.result.messageId, 'u-1');
    const done = await c.next((f) => f.channel === 'chat.onDelta' && f.data.delta.op === 'complete', { from });
    const events = c.frames.slice(from).filter((f) => f.kind === 'event' && f.data?.sessionId === sessionId);
    assert.equal(events[0].channel, 'chat.onMessage');
    assert.equal(events[0].data.message.id, 'u-1');
    assert.deepEqual(events[0].data.message.content, [{ type: 'text', text: 'hi you' }]);
    const deltas = events.filter((f) => f.channel === 'chat.onDelta').map((f) => f.data.delta);
    assert.equal(deltas[0].op, 'start_message');
    assert.equal(typeof deltas[0].timestamp, 'number');
    const id = deltas[0].messageId;
    assert.ok(deltas.every((d) => d.messageId === id));
    assert.equal(deltas.filter((d) => d.op === 'append_thought').map((d) => d.text).join(''), 'hmm');
    assert.equal(deltas.filter((d) => d.op === 'append_text').map((d) => d.text).join(''), 'Echo: hi you!');
    assert.ok(deltas.filter((d) => d.op === 'append_text').length > 1, 'streamed in pieces');
    assert.equal(done.data.delta.messageId, id);

    const history = (await c.request('session.history', { sessionId })).result;
    assert.equal(history.hasMore, false);
    assert.deepEqual(history.messages.map((m) => [m.id, m.role, m.isStreaming]), [['u-1', 'user', false], [id, 'assistant', false]]);
    assert.deepEqual(history.messages[1].content, [{ type: 'thought', text: 'hmm' }, { type: 'text', text: 'Echo: hi you!' }]);
  });

  test('chat.cancel ends a running answer with complete', async () => {
    const c = await connect();
    backend.setAgent({ reply: 'x'.repeat(200), chunkSize: 1, intervalMs: 20 });
    const sessionId = (await c.request('session.create', { cwd: '/w' })).result.sessionId;
    const from = c.frames.length;
    await c.request('chat.send', { message: 'long', sessionId, messageId: 'u-2' });
    await c.next((f) => f.data?.delta?.op === 'append_text', { from });
    await c.request('chat.cancel', { sessionId });
    await c.next((f) => f.data?.delta?.op === 'complete', { from });
    const texts = c.frames.slice(from).filter((f) => f.data?.delta?.op === 'append_text').length;
    assert.ok(texts < 200);
  });

  test('refuses other Origins when an allow-list is set', async () => {
    const strict = await startBackend({ port: 0, quiet: true, allowedOrigins: ['kovabox://localhost'] });
    try {
      await assert.rejects(new ProtocolClient(strict.url, { origin: 'http://evil.example' }).open(), /403/);
      const ok = await new ProtocolClient(strict.url).open();
      ok.close();
    } finally { await strict.close(); }
  });
});

describe('test backend as a child process with the HTTP control API', () => {
  let child;
  let client;
  before(async () => {
    child = await startBackendChild({ env: { KOVA_UV_PATH: '/opt/uv', KOVA_RESOURCE_DIR: '/opt/res' } });
    client = await new ProtocolClient(`ws://127.0.0.1:${child.wsPort}`).open();
  });
  after(async () => { client?.close(); await child?.stop(); });

  test('scripts answers, pushes events and raw frames, reports frames and its process', async () => {
    const { control } = child;
    await control.setAnswer({ channel: 'config.getStatus', result: { state: 'needs_setup' } });
    assert.deepEqual((await client.request('config.getStatus')).result, { state: 'needs_setup' });

    assert.equal(await control.pushEvent('config.onError', { message: 'boom' }), 1);
    assert.deepEqual((await client.next({ channel: 'config.onError' })).data, { message: 'boom' });

    assert.equal(await control.sendRaw('not json at all'), 1);
    await client.next({ kind: '__not_json__' });

    const seen = await control.waitFor({ dir: 'in', channel: 'config.getStatus' });
    assert.equal(seen.frame.kind, 'request');
    const frames = await control.frames({ dir: 'out', kind: 'response' });
    assert.equal(frames.length, 1);
    const [conn] = await control.connections();
    assert.equal(conn.origin, 'kovabox://localhost');

    const info = await control.processInfo();
    assert.equal(info.env.KOVA_WS_PORT, String(child.wsPort));
    assert.equal(info.env.KOVA_UV_PATH, '/opt/uv');
    assert.equal(info.env.KOVA_RESOURCE_DIR, '/opt/res');

    assert.equal(await control.closeConnections({ code: 4000 }), 1);
    assert.equal((await client.waitClosed()).code, 4000);
  });

  test('exits with the code it is asked for', async () => {
    await child.control.exit(3);
    const { code } = await child.proc.exit;
    assert.equal(code, 3);
  });
});

test('runs as the sidecar from the resources folder the app runner lays out', async (t) => {
  const sandbox = prepareSandbox({ bin: null });
  t.after(() => sandbox.cleanup());
  const wsPort = await freePort();
  const script = path.join(sandbox.resources, 'sidecar', 'dist', 'index.js');
  const { env, control } = sandbox.backendControl();
  const proc = startProcess(path.join(sandbox.resources, 'bun'), ['run', script], {
    env: sandbox.env({ KOVA_WS_PORT: String(wsPort), ...env }),
    cwd: sandbox.root, name: 'sidecar',
  });
  t.after(() => proc.stop());
  await control.waitUntilUp({ exited: proc.exit });
  const info = await control.processInfo();
  assert.equal(info.wsPort, wsPort);
  assert.equal(info.env.HOME, sandbox.home);
  const c = await new ProtocolClient(`ws://127.0.0.1:${wsPort}`).open();
  t.after(() => c.close());
  assert.deepEqual(await c.ping('ping_1'), { kind: 'pong', id: 'ping_1' });
});

test('SIGTERM ends the test backend even while a handshake is half sent', async (t) => {
  const child = await startBackendChild({});
  t.after(() => child.stop());
  const socket = net.connect(child.wsPort, '127.0.0.1');
  t.after(() => socket.destroy());
  await new Promise((resolve) => socket.once('connect', resolve));
  // Headers without their closing blank line: the server holds the request open.
  const partial = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n';
  socket.write(partial);
  await until(async () => (await child.control.sockets())
    .some((s) => s.remotePort === socket.localPort && s.bytesRead === Buffer.byteLength(partial)),
  { what: 'the server to have read the partial headers' });
  process.kill(child.proc.pid, 'SIGTERM');
  // The shell waits 5 s before SIGKILL; a socket left open used to hold the process for a minute.
  let timer;
  const exited = await Promise.race([child.proc.exit.then(() => true), new Promise((r) => { timer = setTimeout(() => r(false), 20000); })]);
  clearTimeout(timer);
  assert.equal(exited, true, 'the backend exited after SIGTERM');
});
