// Child processes for tests: each in its own process group, all tracked so that a failing test,
// an exception or Ctrl-C never leaves an Xvfb, driver, app or sidecar behind.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const live = new Set(); // {pid, pgid, name}
const markers = new Set(); // environment markers of runs still open

function killGroup(pgid, signal) {
  try { process.kill(-pgid, signal); return true; } catch { return false; }
}

function killPid(pid, signal) {
  try { process.kill(pid, signal); return true; } catch { return false; }
}

// Processes of our own user whose environment carries `marker` (KOVA_TEST_RUN=<id>). This finds
// what left its process group: the sidecar the app starts in a group of its own, WebKit helpers,
// anything re-parented to init after its parent died.
export function pidsWithMarker(marker) {
  const needle = Buffer.from(`${marker}\0`);
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const pid = Number(name);
    if (pid === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`);
      if (env.indexOf(needle) >= 0) out.push(pid);
    } catch { /* gone or not ours */ }
  }
  return out;
}

export function killMarked(marker, signal = 'SIGKILL') {
  const pids = pidsWithMarker(marker);
  for (const pid of pids) killPid(pid, signal);
  return pids;
}

function killEverythingNow() {
  for (const p of live) killGroup(p.pgid, 'SIGKILL');
  for (const m of markers) killMarked(m);
}
process.on('exit', killEverythingNow);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => { killEverythingNow(); process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[sig]); });
}

export function registerMarker(marker) { markers.add(marker); }
export function releaseMarker(marker) { markers.delete(marker); }

// Spawn in a new process group. Output goes to `logFile` (appended) and is kept in memory.
export function startProcess(cmd, args, { env, cwd, name = cmd, logFile, stdio, keepOutput = true } = {}) {
  const child = spawn(cmd, args, {
    env, cwd, detached: true,
    stdio: stdio ?? ['ignore', 'pipe', 'pipe'],
  });
  const entry = { pid: child.pid, pgid: child.pid, name };
  if (child.pid) live.add(entry);
  const proc = {
    child, name, pid: child.pid, stdout: '', stderr: '',
    exited: false, code: null, signal: null,
  };
  const log = logFile ? fs.createWriteStream(logFile, { flags: 'a' }) : null;
  const listeners = new Set();
  const onData = (which) => (buf) => {
    const text = buf.toString('utf8');
    if (keepOutput) proc[which] += text;
    log?.write(text);
    for (const l of listeners) l(which, text);
  };
  child.stdout?.on('data', onData('stdout'));
  child.stderr?.on('data', onData('stderr'));
  proc.exit = new Promise((resolve) => {
    child.on('error', (e) => {
      proc.stderr += `spawn error: ${e.message}\n`;
      proc.exited = true; proc.code = null; live.delete(entry);
      resolve({ code: null, signal: null, error: e });
    });
    child.on('exit', (code, signal) => {
      proc.exited = true; proc.code = code; proc.signal = signal;
      // The group may outlive its leader (stop() still kills it); once it is empty, forget it so
      // that a later kill can never reach a group that reuses the number.
      try { process.kill(-entry.pgid, 0); } catch { live.delete(entry); }
      resolve({ code, signal });
    });
  });
  child.on('close', () => log?.end());
  // Resolves when `re` shows up on stdout/stderr; rejects after timeoutMs or when the process ends.
  proc.waitForOutput = (re, timeoutMs = 10000) => new Promise((resolve, reject) => {
    let timer;
    const finish = () => { clearTimeout(timer); listeners.delete(check); };
    const check = () => {
      const m = (proc.stdout + proc.stderr).match(re);
      if (m) { finish(); resolve(m); }
      return !!m;
    };
    if (check()) return;
    listeners.add(check);
    timer = setTimeout(() => {
      finish();
      reject(new Error(`${name}: no output matching ${re} within ${timeoutMs} ms\n${tail(proc.stderr)}`));
    }, timeoutMs);
    proc.exit.then(() => setImmediate(() => {
      if (listeners.has(check) && !check()) {
        finish();
        reject(new Error(`${name} exited (${proc.code ?? proc.signal}) before output matching ${re}\n${tail(proc.stderr)}`));
      }
    }));
  });
  // TERM to the group, KILL after graceMs; resolves when the leader is gone.
  proc.stop = async (graceMs = 3000) => {
    if (!child.pid || !live.has(entry)) { await proc.exit; return; }
    killGroup(entry.pgid, 'SIGTERM');
    const t = setTimeout(() => killGroup(entry.pgid, 'SIGKILL'), graceMs);
    await proc.exit;
    clearTimeout(t);
    killGroup(entry.pgid, 'SIGKILL');
    live.delete(entry);
  };
  proc.kill = (signal = 'SIGKILL') => live.has(entry) && killGroup(entry.pgid, signal);
  return proc;
}

export function tail(text, lines = 40) {
  return String(text).split('\n').slice(-lines).join('\n');
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// True when something accepts TCP connections on 127.0.0.1:port.
export function portOpen(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const s = net.connect({ port, host });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value; throws the last error (or a timeout) after timeoutMs.
export async function until(fn, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) { lastError = e; }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(intervalMs);
  }
}
