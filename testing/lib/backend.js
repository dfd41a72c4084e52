// Starting the test backend for a test, and talking to its control API when it runs as a child
// (for example as the app's sidecar).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBackend, TestBackend } from '../fake-sidecar/index.js';
import { freePort, startProcess, until } from './processes.js';

export const BACKEND_SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fake-sidecar/index.js');

export { startBackend, TestBackend };

// HTTP client of the control API. Same verbs as the in-process TestBackend.
export class BackendControl {
  constructor(controlPort) {
    this.base = `http://127.0.0.1:${controlPort}`;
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
  waitUntilUp(timeoutMs = 15000) { return until(() => this.alive(), { timeoutMs, what: `test backend control at ${this.base}` }); }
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
export async function startBackendChild({ wsPort, controlPort, env = {}, script } = {}) {
  wsPort = wsPort ?? await freePort();
  controlPort = controlPort ?? await freePort();
  const childEnv = {
    ...process.env, ...env,
    KOVA_WS_PORT: String(wsPort), KOVA_TEST_CONTROL_PORT: String(controlPort),
  };
  if (script) childEnv.KOVA_TEST_SCRIPT = script;
  const proc = startProcess(process.execPath, [BACKEND_SCRIPT], { env: childEnv, name: 'test-backend' });
  const control = new BackendControl(controlPort);
  await until(async () => (proc.exited ? Promise.reject(new Error(`exited: ${proc.stderr}`)) : control.alive()),
    { timeoutMs: 10000, what: 'test backend child' });
  return { control, wsPort, controlPort, proc, stop: () => proc.stop() };
}
