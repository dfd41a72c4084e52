// A protocol client for tests: connects with a real WebSocket, keeps every frame it receives and
// lets a test wait for the next frame that matches.
import WebSocket from 'ws';

export class ProtocolClient {
  constructor(url, { origin = 'kovabox://localhost' } = {}) {
    this.url = url;
    this.origin = origin;
    this.frames = [];
    this.raw = [];
    this.waiters = new Set();
    this.counter = 0;
    this.closed = null;
  }

  async open() {
    this.ws = new WebSocket(this.url, { origin: this.origin });
    this.ws.on('message', (data) => {
      const text = data.toString('utf8');
      this.raw.push(text);
      let frame;
      try { frame = JSON.parse(text); } catch { frame = { kind: '__not_json__', text }; }
      this.frames.push(frame);
      for (const w of [...this.waiters]) this.check(w);
    });
    this.ws.on('close', (code, reason) => {
      this.closed = { code, reason: reason.toString() };
      for (const w of [...this.waiters]) this.check(w);
    });
    await new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('error', reject);
      this.ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    });
    return this;
  }

  check(w) {
    for (let i = w.from; i < this.frames.length; i++) {
      if (w.pred(this.frames[i])) {
        this.waiters.delete(w);
        clearTimeout(w.timer);
        w.resolve(this.frames[i]);
        return;
      }
    }
    if (this.closed && w.rejectOnClose) {
      this.waiters.delete(w);
      clearTimeout(w.timer);
      w.reject(new Error(`connection closed (${this.closed.code}) before a matching frame`));
    }
  }

  // Next frame (from index `from`, default: any received so far) for which pred holds.
  next(pred, { timeoutMs = 5000, from = 0, rejectOnClose = true } = {}) {
    if (typeof pred === 'object') { const p = pred; pred = (f) => Object.entries(p).every(([k, v]) => f[k] === v); }
    return new Promise((resolve, reject) => {
      const w = { pred, from, resolve, reject, rejectOnClose };
      w.timer = setTimeout(() => {
        this.waiters.delete(w);
        reject(new Error(`no matching frame within ${timeoutMs} ms; got ${JSON.stringify(this.frames.slice(from)).slice(0, 500)}`));
      }, timeoutMs);
      this.waiters.add(w);
      this.check(w);
    });
  }

  sendText(text) { this.ws.send(text); }
  send(frame) { this.ws.send(JSON.stringify(frame)); }

  // Sends a request and resolves with its response frame.
  request(channel, params, { id } = {}) {
    id = id ?? `t_${++this.counter}`;
    const from = this.frames.length;
    this.send(params === undefined ? { kind: 'request', id, channel } : { kind: 'request', id, channel, params });
    return this.next((f) => f.kind === 'response' && f.id === id, { from });
  }

  ping(id) {
    const from = this.frames.length;
    this.send({ kind: 'ping', id });
    return this.next((f) => f.kind === 'pong' && f.id === id, { from });
  }

  responsesFor(id) { return this.frames.filter((f) => f.kind === 'response' && f.id === id); }

  waitClosed(timeoutMs = 5000) {
    if (this.closed) return Promise.resolve(this.closed);
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('connection not closed')), timeoutMs);
      this.ws.once('close', () => { clearTimeout(t); resolve(this.closed); });
    });
  }

  close() {
    if (!this.closed) this.ws.terminate();
  }
}
