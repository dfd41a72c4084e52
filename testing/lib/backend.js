// Starting the test backend for a test, and talking to its control API when it runs as a child
// (for example as the app's sidecar).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBackend, TestBackend } from '../fake-sidecar/index.js';
import { freePort, startProcess, until } from './processes.js';

export const BACKEND_SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fake-sidecar/index.js');

export { startBackend, TestBackend };

// HTTP client of the control API. Same verbs as the in-process TestBackend. `port` is the control
// port, or {portFile}: the file the backend names its port in once it listens (with
// KOVA_TEST_CONTROL_PORT=0 it takes a free port itself, so no other process can take the port
// between a pick and the backend's start); a restarted backend writes it anew, and calls follow.
export class BackendControl {
  constructor(port) {
    if (port !== null && typeof port === 'object') this.portFile = port.portFile;
    else this.port = port;
  }

  get base() {
    if (this.portFile === undefined) return `http://127.0.0.1:${this.port}`;
    let text = '';
    try { text = fs.readFileSync(this.portFile, 'utf8'); } catch { /* not announced yet */ }
    const port = Number(text.trim());
    if (!text.trim() || !Number.isInteger(port)) throw new Error(`the test backend has not named its control port in ${this.portFile} yet`);
    return `http://127.0.0.1:${port}`;
  }

  async call(method, route, body) {
    const res = await fetch(this.base + route, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await res.json();
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${data?.error ?? ''}`);
    return data;
  }

  health() { return this.call('GET', '/health'); }
  async alive() { try { await this.health(); return true; } catch { return false; } }

  // Resolves once the backend answers. With a port file that is when a backend has announced its
  // port there (however long a loaded machine takes to start it: the test's own time-out is the
  // limit); a port nobody listens on (a backend that ended) waits for the next announcement.
  // `exited` (or this.exited), a promise, ends the wait when the process the backend runs under
  // ends first.
  async waitUntilUp({ exited = this.exited } = {}) {
    let wake = () => {};
    let ended = null;
    exited?.then((r) => { ended = r ?? {}; wake(); });
    let announced = 0;
    let watcher = null;
    if (this.portFile !== undefined) {
      // Watched before the first look, so an announcement between the two is not missed.
      const name = path.basename(this.portFile);
      watcher = fs.watch(path.dirname(this.portFile), (type, file) => {
        if (file === name) { announced++; wake(); }
      });
    }
    try {
      for (;;) {
        const seen = announced;
        let waitForNews = !!watcher;
        try {
          await this.health();
          return;
        } catch (e) {
          // Anything but "nobody there" is a backend that is there and answers badly: ask again.
          if (e.cause?.code !== 'ECONNREFUSED' && !/has not named its control port/.test(e.message)) waitForNews = false;
        }
        if (ended) throw new Error(`the test backend never answered: the process it runs under ended first (${JSON.stringify(ended)})`);
        await new Promise((resolve) => {
          wake = resolve;
          if (announced !== seen || ended) resolve();
          else if (!waitForNews) setTimeout(resolve, 100);
        });
      }
    } finally {
      watcher?.close();
    }
  }
  processInfo() { return this.call('GET', '/process'); }
  connections() { return this.call('GET', '/connections'); }
  sockets() { return this.call('GET', '/sockets'); }
  state() { return this.call('GET', '/state'); }
  async frames(filter = {}) {
    const q = new URLSearchParams(Object.entries(filter).map(([k, v]) => [k, String(v)]));
    return (await this.call('GET', `/frames?${q}`)).frames;
  }
  waitFor(filter = {}, { timeoutMs = 10000, since = 0 } = {}) {
    const q = new URLSearchParams(Object.entries({ ...filter, since, timeoutMs }).map(([k, v]) => [k, String(v)]));
    return this.call('GET', `/wait?${q}`);
  }
  setAnswer(rule) { return this.call('POST', '/answers', rule); }
  clearAnswers(channel) { return this.call('DELETE', channel ? `/answers?channel=${encodeURIComponent(channel)}` : '/answers'); }
  async pushEvent(channel, data, conn) { return (await this.call('POST', '/events', { channel, data, conn })).sent; }
  async sendRaw(text, conn) { return (await this.call('POST', '/raw', { text, conn })).sent; }
  async closeConnections(opts = {}) { return (await this.call('POST', '/close', opts)).closed; }
  setAnswerPings(answer) { return this.call('POST', '/pings', { answer }); }
  setAgent(agent) { return this.call('POST', '/agent', agent); }
  applyScript(script) { return this.call('POST', '/script', script); }
  reset(opts = {}) { return this.call('POST', '/reset', opts); }
  exit(code = 0) { return this.call('POST', '/exit', { code }); }
}

// The backend as a child process on its own ports. Returns {control, wsPort, controlPort, proc, stop}.
// Without a given controlPort it takes a free one itself and names it in a file.
export async function startBackendChild({ wsPort, controlPort, env = {}, script } = {}) {
  wsPort = wsPort ?? await freePort();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-backend-'));
  const portFile = path.join(dir, 'control-port');
  const childEnv = {
    ...process.env, ...env,
    KOVA_WS_PORT: String(wsPort), KOVA_TEST_CONTROL_PORT: String(controlPort ?? 0), KOVA_TEST_CONTROL_PORT_FILE: portFile,
  };
  if (script) childEnv.KOVA_TEST_SCRIPT = script;
  const proc = startProcess(process.execPath, [BACKEND_SCRIPT], { env: childEnv, name: 'test-backend' });
  proc.exit.then(() => fs.rmSync(dir, { recursive: true, force: true }));
  const control = new BackendControl(controlPort ?? { portFile });
  control.exited = proc.exit;
  try {
    await control.waitUntilUp();
  } catch (e) {
    throw new Error(`${e.message}\n${proc.stderr}`, { cause: e });
  }
  controlPort = controlPort ?? Number(fs.readFileSync(portFile, 'utf8'));
  return { control, wsPort, controlPort, proc, stop: () => proc.stop() };
}
