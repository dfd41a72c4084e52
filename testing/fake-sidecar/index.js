// Test backend: stands in for the sidecar. A WebSocket server on 127.0.0.1 speaking the
// request/response/event/ping protocol of the pages, with scriptable answers, pushed events and a
// log of every frame. Run directly (node index.js, as the shell's sidecar) or import startBackend().
//
// Environment when run directly:
//   KOVA_WS_PORT             WebSocket port (default 19720)
//   KOVA_TEST_CONTROL_PORT   HTTP control API port on 127.0.0.1 (none when unset; 0 picks one)
//   KOVA_TEST_CONTROL_PORT_FILE  file the control port is written to once it listens (each start anew)
//   KOVA_TEST_SCRIPT         JSON file applied at start (see applyScript)
//   KOVA_TEST_ALLOWED_ORIGINS comma-separated list; when set, other Origins are refused (403)
//   KOVA_TEST_VERBOSE        1: log every frame on stderr
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { DEFAULT_AGENT, fallbackAnswer, initialState } from './defaults.js';
import { applyAreaScripts, areaStateView, closeAreas, handlers as areaHandlers, initAreaState } from './areas/load.js';

const TAG = '[test-backend]';

function isSubset(pattern, value) {
  if (pattern === value) return true;
  if (pattern === null || typeof pattern !== 'object') return false;
  if (value === null || typeof value !== 'object') return false;
  return Object.keys(pattern).every((k) => isSubset(pattern[k], value[k]));
}

function truncate(text, n = 200) {
  return text.length > n ? `${text.slice(0, n)}... (${text.length} chars)` : text;
}

export class TestBackend {
  constructor(opts = {}) {
    this.host = opts.host ?? '127.0.0.1';
    this.port = opts.port ?? 19720;
    this.controlPort = opts.controlPort; // undefined: no control server
    this.allowedOrigins = opts.allowedOrigins ?? null;
    this.verbose = opts.verbose ?? false;
    this.quiet = opts.quiet ?? false;
    this.log = [];
    this.seq = 0;
    this.connections = new Map();
    this.connCounter = 0;
    this.waiters = new Set();
    this.turns = new Map();
    this.reset();
    if (opts.script) this.applyScript(opts.script);
  }

  // Back to the start: no rules, default agent, empty state, frame log kept unless asked.
  reset({ clearLog = true } = {}) {
    this.rules = new Map();
    closeAreas(this);
    this.state = initAreaState(initialState());
    this.agent = { ...DEFAULT_AGENT };
    this.answerPings = true;
    this.greeting = true;
    for (const turn of this.turns.values()) turn.cancel();
    this.turns.clear();
    if (clearLog) this.log = [];
  }

  // Script: {answers: [rule...], agent: {...}, greeting: bool, config: {...}, sessions: [...],
  //          messages: {sessionId: [...]}, recentProjects: [...], answerPings: bool}
  applyScript(script) {
    for (const rule of script.answers ?? []) this.setAnswer(rule);
    if (script.agent) this.setAgent(script.agent);
    if (script.greeting !== undefined) this.greeting = script.greeting;
    if (script.answerPings !== undefined) this.answerPings = !!script.answerPings;
    if (script.config) this.state.config = { ...this.state.config, ...script.config };
    if (script.sessions) this.state.sessions = structuredClone(script.sessions);
    for (const [id, list] of Object.entries(script.messages ?? {})) this.state.messages.set(id, structuredClone(list));
    for (const s of this.state.sessions) if (!this.state.messages.has(s.sessionId)) this.state.messages.set(s.sessionId, []);
    if (script.recentProjects) this.state.recentProjects = [...script.recentProjects];
    applyAreaScripts(this, script);
  }

  // Rule: {channel, result | error | noAnswer, delayMs, events: [{channel, data, delayMs}],
  //        close: true | {code, reason}, raw: text sent instead of the response, match: params subset,
  //        once: bool (used for one request, before any lasting rule),
  //        after: a promise the answer waits for (in-process backends only; with delayMs, both)}
  setAnswer(rule) {
    if (!rule || typeof rule.channel !== 'string') throw new Error('a rule needs a channel');
    const entry = this.rules.get(rule.channel) ?? { lasting: [], once: [] };
    if (rule.once) entry.once.push(rule);
    else entry.lasting.unshift(rule);
    this.rules.set(rule.channel, entry);
  }

  clearAnswers(channel) {
    if (channel) this.rules.delete(channel);
    else this.rules.clear();
  }

  setAgent(agent) {
    this.agent = { ...this.agent, ...agent };
  }

  takeRule(channel, params) {
    const entry = this.rules.get(channel);
    if (!entry) return null;
    const i = entry.once.findIndex((r) => !r.match || isSubset(r.match, params));
    if (i >= 0) return entry.once.splice(i, 1)[0];
    // A lasting rule with a matching `match` wins over one without; otherwise the latest wins.
    return entry.lasting.find((r) => r.match && isSubset(r.match, params))
      ?? entry.lasting.find((r) => !r.match) ?? null;
  }

  // ---- lifecycle

  async start() {
    // The HTTP server is ours so that close() can drop every socket on it, a handshake still in
    // flight included: left to the WebSocket server, such a socket kept the process alive for the
    // keep-alive time after SIGTERM.
    this.http = http.createServer((req, res) => {
      const body = http.STATUS_CODES[426];
      res.writeHead(426, { 'Content-Length': body.length, 'Content-Type': 'text/plain', Connection: 'close' });
      res.end(body);
    });
    this.wss = new WebSocketServer({
      server: this.http,
      verifyClient: (info, done) => {
        const origin = info.origin ?? info.req.headers.origin ?? null;
        if (this.allowedOrigins && !this.allowedOrigins.includes(origin)) {
          this.say(`refused connection from origin ${origin}`);
          done(false, 403, 'origin not allowed');
          return;
        }
        done(true);
      },
    });
    this.wss.on('connection', (ws, req) => this.onConnection(ws, req));
    // Every TCP socket of the server, handshakes in flight included: a test can see what it has read.
    this.sockets = new Set();
    this.http.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.once('close', () => this.sockets.delete(socket));
    });
    await new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(this.port, this.host, () => {
        this.http.off('error', reject);
        resolve();
      });
    });
    this.port = this.http.address().port;
    this.http.on('error', (e) => this.say(`server error: ${e.message}`));
    this.wss.on('error', (e) => this.say(`server error: ${e.message}`));
    if (this.controlPort !== undefined && this.controlPort !== null) await this.startControl();
    this.say(`listening on ws://${this.host}:${this.port}` +
      (this.control ? `, control on http://127.0.0.1:${this.controlPort}` : ''));
    return this;
  }

  async close() {
    closeAreas(this);
    for (const turn of this.turns.values()) turn.cancel();
    this.turns.clear();
    if (this.wss) {
      for (const ws of this.wss.clients) ws.terminate();
      this.wss.close();
    }
    if (this.http) {
      const closed = new Promise((resolve) => this.http.close(() => resolve()));
      this.http.closeAllConnections();
      await closed;
    }
    if (this.control) {
      this.control.closeAllConnections?.();
      await new Promise((resolve) => this.control.close(() => resolve()));
    }
    for (const w of this.waiters) w.reject(new Error('backend closed'));
    this.waiters.clear();
  }

  say(line) {
    if (!this.quiet) process.stderr.write(`${TAG} ${line}\n`);
  }

  get url() {
    return `ws://${this.host}:${this.port}`;
  }

  // ---- connections and frames

  onConnection(ws, req) {
    const id = ++this.connCounter;
    const conn = {
      id,
      ws,
      origin: req.headers.origin ?? null,
      remoteAddress: req.socket.remoteAddress,
      path: req.url,
      headers: { ...req.headers },
      openedAt: Date.now(),
      closedAt: null,
      closeCode: null,
    };
    this.connections.set(id, conn);
    this.say(`connection ${id} from ${conn.remoteAddress} origin ${conn.origin ?? '(none)'} path ${conn.path}`);
    this.record({ conn: id, dir: 'open', origin: conn.origin, path: conn.path });
    ws.on('message', (data, isBinary) => this.onMessage(conn, data, isBinary));
    ws.on('close', (code) => {
      conn.closedAt = Date.now();
      conn.closeCode = code;
      this.record({ conn: id, dir: 'close', code });
      this.say(`connection ${id} closed (${code})`);
    });
    ws.on('error', (e) => this.say(`connection ${id} error: ${e.message}`));
    if (this.greeting) {
      this.send(conn, { kind: 'event', channel: 'config.onConfig', data: this.state.config });
      this.send(conn, { kind: 'event', channel: 'config.onStatus', data: { state: 'ready' } });
      this.send(conn, { kind: 'event', channel: 'session.onListUpdated', data: { sessions: this.state.sessions } });
    }
  }

  record(entry) {
    const item = { seq: ++this.seq, time: Date.now(), ...entry };
    this.log.push(item);
    for (const w of [...this.waiters]) {
      if (item.seq > w.since && w.pred(item)) {
        this.waiters.delete(w);
        clearTimeout(w.timer);
        w.resolve(item);
      }
    }
    return item;
  }

  sendText(conn, text) {
    if (conn.ws.readyState !== conn.ws.OPEN) return false;
    let frame = null;
    try { frame = JSON.parse(text); } catch { /* raw frame on purpose */ }
    this.record({ conn: conn.id, dir: 'out', text, frame, kind: frame?.kind, channel: frame?.channel, id: frame?.id });
    if (this.verbose) this.say(`-> ${conn.id} ${truncate(text)}`);
    conn.ws.send(text);
    return true;
  }

  send(conn, frame) {
    return this.sendText(conn, JSON.stringify(frame));
  }

  onMessage(conn, data, isBinary) {
    const text = isBinary ? Buffer.from(data).toString('base64') : data.toString('utf8');
    let frame = null;
    let parseError = null;
    if (!isBinary) {
      try { frame = JSON.parse(text); } catch (e) { parseError = e.message; }
    }
    this.record({
      conn: conn.id, dir: 'in', text, frame, binary: isBinary || undefined, parseError: parseError ?? undefined,
      kind: frame?.kind, channel: frame?.channel, id: frame?.id,
    });
    if (this.verbose) this.say(`<- ${conn.id} ${truncate(text)}`);
    if (isBinary || parseError !== null) {
      this.say(`connection ${conn.id}: ignored a frame that is not JSON text: ${truncate(text)}`);
      return;
    }
    if (frame === null || typeof frame !== 'object') return;
    if (frame.kind === 'ping') {
      if (this.answerPings) this.send(conn, { kind: 'pong', id: frame.id });
      return;
    }
    if (frame.kind === 'request') this.onRequest(conn, frame);
    // Responses, events and pongs from a client carry nothing for us.
  }

  onRequest(conn, frame) {
    const { id, channel, params } = frame;
    let answered = false;
    const respond = (body) => {
      if (answered) return;
      answered = true;
      this.send(conn, { kind: 'response', id: id ?? null, ...body });
    };
    if (typeof channel !== 'string' || channel === '') {
      respond({ error: 'invalid request: missing channel' });
      return;
    }
    const rule = this.takeRule(channel, params);
    const answer = () => {
      if (rule) {
        if (rule.raw !== undefined) this.sendText(conn, String(rule.raw));
        else if (rule.noAnswer) { /* keep the caller waiting */ }
        else if (Object.hasOwn(rule, 'error')) respond({ error: rule.error });
        else if (Object.hasOwn(rule, 'result')) respond({ result: rule.result });
        else this.answerByDefault(conn, channel, params, respond);
        for (const ev of rule.events ?? []) {
          const push = () => this.pushEvent(ev.channel, ev.data);
          if (ev.delayMs) setTimeout(push, ev.delayMs); else push();
        }
        if (rule.close) {
          const c = rule.close === true ? {} : rule.close;
          setImmediate(() => this.closeConnections({ conn: conn.id, code: c.code, reason: c.reason, terminate: c.terminate }));
        }
      } else {
        this.answerByDefault(conn, channel, params, respond);
      }
    };
    const timed = () => (rule?.delayMs ? setTimeout(answer, rule.delayMs) : answer());
    if (rule?.after) Promise.resolve(rule.after).then(timed, timed);
    else timed();
  }

  answerByDefault(conn, channel, params, respond) {
    let result;
    try {
      const handler = areaHandlers.get(channel);
      result = handler ? handler(this, params ?? {}, conn) : fallbackAnswer(channel);
    } catch (e) {
      respond({ error: e.message });
      return;
    }
    if (result && typeof result.then === 'function') {
      result.then((r) => respond({ result: r ?? null }), (e) => respond({ error: e.message }));
    } else {
      respond({ result: result === undefined ? null : result });
    }
  }

  // ---- pushing

  openConnections(connId) {
    return [...this.connections.values()].filter(
      (c) => c.closedAt === null && (connId === undefined || connId === null || c.id === connId));
  }

  pushEvent(channel, data, connId) {
    let n = 0;
    for (const c of this.openConnections(connId)) if (this.send(c, { kind: 'event', channel, data })) n++;
    return n;
  }

  sendRaw(text, connId) {
    let n = 0;
    for (const c of this.openConnections(connId)) if (this.sendText(c, text)) n++;
    return n;
  }

  closeConnections({ conn, code = 1000, reason = '', terminate = false } = {}) {
    let n = 0;
    for (const c of this.openConnections(conn)) {
      if (terminate) c.ws.terminate(); else c.ws.close(code, reason);
      n++;
    }
    return n;
  }

  // ---- agent turns (chat.send)

  agentTurn(params, conn) {
    const state = this.state;
    const session = state.sessions.find((s) => s.sessionId === params.sessionId);
    if (!session) throw new Error(`Session not found: ${params.sessionId}`);
    const text = typeof params.message === 'string' ? params.message : '';
    const now = Date.now();
    const history = state.messages.get(session.sessionId) ?? [];
    state.messages.set(session.sessionId, history);
    const userMessage = {
      id: params.messageId || `msg_user_${++state.messageCounter}`,
      role: 'user',
      content: [
        ...(params.attachments ?? []).filter((a) => a?.source?.type === 'base64')
          .map((a) => ({ type: 'image', mediaType: a.source.mediaType, data: a.source.data })),
        ...(text.trim() ? [{ type: 'text', text }] : []),
      ],
      timestamp: now,
      isStreaming: false,
    };
    history.push(userMessage);
    if (session.title === 'New chat' && text.trim()) session.title = text.trim().slice(0, 40);
    session.updatedAt = new Date(now).toISOString();

    const agent = this.agent;
    const reply = (Array.isArray(agent.replies) && agent.replies.length ? agent.replies.shift() : agent.reply)
      .replaceAll('{message}', text);
    const messageId = `msg_asst_${++state.messageCounter}`;
    const sessionId = session.sessionId;
    const deltas = [];
    if (Array.isArray(agent.steps)) {
      for (const step of agent.steps) deltas.push({ messageId, ...step });
      if (!agent.steps.some((s) => s.op === 'start_message')) deltas.unshift({ op: 'start_message', messageId, timestamp: now + 1 });
    } else {
      deltas.push({ op: 'start_message', messageId, timestamp: now + 1 });
      for (const piece of chunks(agent.thought ?? '', agent.chunkSize)) deltas.push({ op: 'append_thought', messageId, text: piece });
      for (const piece of chunks(reply, agent.chunkSize)) deltas.push({ op: 'append_text', messageId, text: piece });
      deltas.push({ op: 'complete', messageId, ...(agent.error ? { error: agent.error } : {}) });
    }
    if (!deltas.some((d) => d.op === 'complete')) deltas.push({ op: 'complete', messageId });
    for (const d of deltas) if (d.event || d.awaitPermission || d.after) delete d.messageId;

    const assistant = { id: messageId, role: 'assistant', content: [], timestamp: now + 1, isStreaming: true };
    const timers = new Set();
    let index = 0;
    let done = false;
    const finish = (delta) => {
      done = true;
      for (const t of timers) clearTimeout(t);
      assistant.isStreaming = false;
      if (delta?.error) assistant.error = delta.error;
      history.push(assistant);
      this.turns.delete(sessionId);
      this.pushEvent('session.onListUpdated', { sessions: state.sessions });
    };
    const next = () => {
      const t = setTimeout(() => { timers.delete(t); step(); }, agent.intervalMs ?? 25);
      timers.add(t);
    };
    const step = () => {
      if (done) return;
      const delta = deltas[index++];
      // Script steps that are not deltas: {event: {channel, data}} is pushed as it stands (the
      // session id filled in), {awaitPermission: requestId} pauses until permissions.respond names it,
      // {after: promise} until the promise settles (in-process backends only).
      if (delta.event) {
        this.pushEvent(delta.event.channel, { sessionId, ...delta.event.data });
        next();
        return;
      }
      if (delta.awaitPermission) {
        this.awaitPermission(delta.awaitPermission, () => { if (!done) next(); });
        return;
      }
      if (delta.after) {
        const resume = () => { if (!done) next(); };
        Promise.resolve(delta.after).then(resume, resume);
        return;
      }
      applyToMessage(assistant, delta);
      this.pushEvent('chat.onDelta', { sessionId, delta });
      if (delta.op === 'complete') { finish(delta); return; }
      next();
    };
    this.turns.get(sessionId)?.stop();
    this.turns.set(sessionId, {
      cancel: () => { done = true; for (const t of timers) clearTimeout(t); },
      stop: () => {
        if (done) return;
        const delta = { op: 'complete', messageId };
        this.pushEvent('chat.onDelta', { sessionId, delta });
        finish(delta);
      },
    });
    setImmediate(() => {
      if (agent.echoUserMessage) this.pushEvent('chat.onMessage', { sessionId, message: userMessage });
      step();
    });
    return { messageId: userMessage.id, assistantMessageId: messageId };
  }

  // A turn paused on a permission request resumes when the page answers it.
  awaitPermission(requestId, resume) {
    const answered = this.state.permissionResponses.find((r) => r.requestId === requestId);
    if (answered) resume();
    else this.state.permissionWaiters.set(requestId, resume);
  }

  stopTurn(sessionId) {
    this.turns.get(sessionId)?.stop();
  }

  // ---- queries

  frames(filter = {}) {
    return this.log.filter((f) => matchesFilter(f, filter));
  }

  // Resolves with the first logged item after `since` that matches; rejects after timeoutMs.
  waitFor(filter, { timeoutMs = 10000, since = 0 } = {}) {
    const pred = typeof filter === 'function' ? filter : (f) => matchesFilter(f, filter);
    const hit = this.log.find((f) => f.seq > since && pred(f));
    if (hit) return Promise.resolve(hit);
    return new Promise((resolve, reject) => {
      const w = { pred, since, resolve, reject };
      w.timer = setTimeout(() => {
        this.waiters.delete(w);
        reject(new Error(`no frame matching ${typeof filter === 'function' ? 'predicate' : JSON.stringify(filter)} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiters.add(w);
    });
  }

  connectionList() {
    return [...this.connections.values()].map(({ ws, ...rest }) => rest);
  }

  socketList() {
    return [...(this.sockets ?? [])].map((s) => ({ remotePort: s.remotePort, bytesRead: s.bytesRead }));
  }

  processInfo() {
    let stdin = 'unknown';
    try {
      const st = fs.fstatSync(0);
      stdin = st.isFIFO() ? 'pipe' : st.isCharacterDevice() ? 'tty-or-null' : st.isSocket() ? 'socket' : st.isFile() ? 'file' : 'other';
    } catch { stdin = 'closed'; }
    const env = {};
    for (const [k, v] of Object.entries(process.env)) {
      if (/^(KOVA_|HOME$|PATH$|DISPLAY$|XDG_)/.test(k)) env[k] = v;
    }
    return { pid: process.pid, ppid: process.ppid, argv: process.argv, cwd: process.cwd(), env, stdin, wsPort: this.port };
  }

  // ---- control API

  async startControl() {
    this.control = http.createServer((req, res) => this.onControl(req, res));
    await new Promise((resolve, reject) => {
      this.control.once('error', reject);
      this.control.listen(this.controlPort, '127.0.0.1', resolve);
    });
    this.controlPort = this.control.address().port;
  }

  async onControl(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const reply = (status, body) => {
      // No kept-alive connections: a test's next call after a pause would race the server closing the idle one.
      res.writeHead(status, { 'content-type': 'application/json', connection: 'close' });
      res.end(JSON.stringify(body ?? null));
    };
    try {
      let body = null;
      if (req.method === 'POST' || req.method === 'PUT') {
        const chunksIn = [];
        for await (const c of req) chunksIn.push(c);
        const raw = Buffer.concat(chunksIn).toString('utf8');
        body = raw ? JSON.parse(raw) : {};
      }
      const route = `${req.method} ${url.pathname}`;
      const q = Object.fromEntries(url.searchParams);
      const connId = (v) => (v === undefined || v === null || v === '' ? undefined : Number(v));
      switch (route) {
        case 'GET /health': return reply(200, { ok: true, wsPort: this.port, pid: process.pid });
        case 'GET /process': return reply(200, this.processInfo());
        case 'GET /frames': return reply(200, { frames: this.frames(queryFilter(q)), lastSeq: this.seq });
        case 'GET /wait': {
          const item = await this.waitFor(queryFilter(q), { timeoutMs: Number(q.timeoutMs ?? 10000), since: Number(q.since ?? 0) });
          return reply(200, item);
        }
        case 'GET /connections': return reply(200, this.connectionList());
        case 'GET /sockets': return reply(200, this.socketList());
        case 'GET /state': return reply(200, {
          config: this.state.config,
          sessions: this.state.sessions,
          messages: Object.fromEntries(this.state.messages),
          tabs: Object.fromEntries(this.state.tabs),
          permissionResponses: this.state.permissionResponses,
          ...areaStateView(this.state),
        });
        case 'POST /answers': {
          for (const rule of Array.isArray(body) ? body : [body]) this.setAnswer(rule);
          return reply(200, { ok: true });
        }
        case 'DELETE /answers': this.clearAnswers(q.channel); return reply(200, { ok: true });
        case 'POST /events': return reply(200, { sent: this.pushEvent(body.channel, body.data, connId(body.conn)) });
        case 'POST /raw': return reply(200, { sent: this.sendRaw(String(body.text), connId(body.conn)) });
        case 'POST /close': return reply(200, { closed: this.closeConnections({ ...body, conn: connId(body.conn) }) });
        case 'POST /pings': this.answerPings = !!body.answer; return reply(200, { ok: true });
        case 'POST /agent': this.setAgent(body); return reply(200, { ok: true, agent: this.agent });
        case 'POST /script': this.applyScript(body); return reply(200, { ok: true });
        case 'POST /reset': this.reset({ clearLog: body.clearLog !== false }); return reply(200, { ok: true });
        case 'POST /exit': {
          reply(200, { ok: true });
          const code = Number(body.code ?? 0);
          setTimeout(() => process.exit(code), 20);
          return undefined;
        }
        default: return reply(404, { error: `no route ${route}` });
      }
    } catch (e) {
      return reply(e instanceof SyntaxError ? 400 : 500, { error: e.message });
    }
  }
}

function matchesFilter(f, filter) {
  for (const key of ['dir', 'kind', 'channel', 'id', 'conn']) {
    if (filter[key] !== undefined && filter[key] !== null && f[key] !== filter[key]) return false;
  }
  if (filter.since !== undefined && f.seq <= filter.since) return false;
  return true;
}

function queryFilter(q) {
  const f = {};
  for (const key of ['dir', 'kind', 'channel', 'id']) if (q[key] !== undefined) f[key] = q[key];
  if (q.conn !== undefined) f.conn = Number(q.conn);
  if (q.since !== undefined) f.since = Number(q.since);
  return f;
}

function chunks(text, size = 12) {
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

// Keeps the backend's copy of a streamed message so history answers hold what was streamed.
function applyToMessage(m, d) {
  const last = m.content[m.content.length - 1];
  if (d.op === 'append_text' || d.op === 'append_thought') {
    const type = d.op === 'append_text' ? 'text' : 'thought';
    if (last?.type === type) m.content[m.content.length - 1] = { type, text: last.text + d.text };
    else m.content.push({ type, text: d.text });
  } else if (d.op === 'add_tool_call') {
    m.content.push({ type: 'tool_use', id: d.toolCallId, name: d.name, status: d.status, kind: d.kind,
      rawInput: d.rawInput, inputComplete: false, content: d.content ?? [], locations: d.locations ?? [] });
  } else if (d.op === 'update_tool_call') {
    const b = m.content.find((x) => x.type === 'tool_use' && x.id === d.toolCallId);
    if (b) {
      for (const k of ['status', 'content', 'locations']) if (d[k] !== undefined) b[k] = d[k];
      if (d.rawInput) b.rawInput = (b.rawInput ?? '') + d.rawInput;
      if (d.status && d.status !== 'pending') b.inputComplete = true;
    }
  } else if (d.op === 'set_plan') {
    const i = m.content.findIndex((x) => x.type === 'plan');
    if (i >= 0) m.content[i] = { type: 'plan', items: d.items }; else m.content.push({ type: 'plan', items: d.items });
  }
}

export async function startBackend(opts = {}) {
  const backend = new TestBackend(opts);
  await backend.start();
  return backend;
}

async function main() {
  const env = process.env;
  const script = env.KOVA_TEST_SCRIPT ? JSON.parse(fs.readFileSync(env.KOVA_TEST_SCRIPT, 'utf8')) : undefined;
  const backend = new TestBackend({
    port: Number(env.KOVA_WS_PORT || 19720),
    controlPort: env.KOVA_TEST_CONTROL_PORT !== undefined && env.KOVA_TEST_CONTROL_PORT !== '' ? Number(env.KOVA_TEST_CONTROL_PORT) : undefined,
    allowedOrigins: env.KOVA_TEST_ALLOWED_ORIGINS ? env.KOVA_TEST_ALLOWED_ORIGINS.split(',') : null,
    verbose: env.KOVA_TEST_VERBOSE === '1',
    script,
  });
  try {
    await backend.start();
  } catch (e) {
    process.stderr.write(`${TAG} cannot listen: ${e.message}\n`);
    process.exit(1);
  }
  if (env.KOVA_TEST_CONTROL_PORT_FILE && backend.control) {
    // Renamed into place: whoever watches the file never reads it half written.
    const file = env.KOVA_TEST_CONTROL_PORT_FILE;
    fs.writeFileSync(`${file}.${process.pid}`, `${backend.controlPort}\n`);
    fs.renameSync(`${file}.${process.pid}`, file);
  }
  const stop = () => backend.close().finally(() => process.exit(0));
  // KOVA_TEST_IGNORE_TERM=1: a sidecar that stays on SIGTERM (and keeps its port) until SIGKILL.
  process.on('SIGTERM', env.KOVA_TEST_IGNORE_TERM === '1' ? () => {} : stop);
  process.on('SIGINT', stop);
}

const self = fileURLToPath(import.meta.url);
if (process.argv[1] && fs.realpathSync(path.resolve(process.argv[1])) === fs.realpathSync(self)) main();
