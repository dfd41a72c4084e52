// Runs the real app for end-to-end tests: a sandbox (temporary HOME with XDG folders, a copy of the
// executable with resources/bun and resources/sidecar/dist/index.js beside it), Xvfb, a session bus,
// WebKitWebDriver. stop() ends everything that was started, also after a failed test.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BACKEND_SCRIPT, BackendControl } from './backend.js';
import {
  freePort, killMarked, portOpen, registerMarker, releaseMarker, startProcess, tail, until,
} from './processes.js';
import { WebDriver } from './webdriver.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const TESTING_DIR = path.resolve(here, '..');
export const REPO_DIR = path.resolve(TESTING_DIR, '..');
export const FAKE_BUN = path.join(TESTING_DIR, 'fake-bun', 'bun');
export const DRIVER = process.env.KOVA_WEBDRIVER || '/usr/bin/WebKitWebDriver';
export const APP_ORIGIN = 'kovabox://localhost';
export const APP_URL = `${APP_ORIGIN}/index.html`;
export const SIDECAR_PORT = 19720;

export function appBinary() {
  const bin = process.env.KOVABOX_BIN;
  if (bin && fs.existsSync(bin)) return path.resolve(bin);
  return null;
}

// Why an app test cannot run here, or null when it can. Only an unset KOVABOX_BIN skips: a set
// one that names nothing fails the tests instead of hiding them.
export function appSkipReason() {
  if (!process.env.KOVABOX_BIN) return 'KOVABOX_BIN is not set';
  if (!fs.existsSync('/usr/bin/Xvfb')) return 'Xvfb is not installed';
  return null;
}

// The sandbox: <root>/home (HOME, with .config, .local/share, run/ 0700), <root>/app/kovabox plus
// its resources. kovaFiles: {name: text or object} written into ~/.kova.
export function prepareSandbox({ bin = appBinary(), kovaFiles = {}, sidecar = true, bun } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-e2e-'));
  const home = path.join(root, 'home');
  const xdg = {
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
  };
  for (const dir of Object.values(xdg)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(xdg.XDG_RUNTIME_DIR, 0o700);
  if (Object.keys(kovaFiles).length) {
    const kova = path.join(home, '.kova');
    fs.mkdirSync(kova, { recursive: true, mode: 0o700 });
    for (const [name, content] of Object.entries(kovaFiles)) {
      fs.writeFileSync(path.join(kova, name), typeof content === 'string' ? content : JSON.stringify(content, null, 2));
    }
  }
  const appDir = path.join(root, 'app');
  const resources = path.join(appDir, 'resources');
  fs.mkdirSync(path.join(resources, 'sidecar', 'dist'), { recursive: true });
  let exe = null;
  if (bin) {
    // A copy, not a link: the shell finds its resources next to /proc/self/exe.
    exe = path.join(appDir, 'kovabox');
    fs.copyFileSync(bin, exe);
    fs.chmodSync(exe, 0o755);
  }
  if (bun !== null) {
    const bunPath = path.join(resources, 'bun');
    if (bun) fs.copyFileSync(bun, bunPath);
    else if (fs.existsSync(FAKE_BUN)) fs.copyFileSync(FAKE_BUN, bunPath);
    else fs.writeFileSync(bunPath, `#!/bin/bash\n# stand-in until testing/fake-bun/bun exists\nexec "${process.execPath}" "$2"\n`);
    fs.chmodSync(bunPath, 0o755);
  }
  // A link, so that node resolves the backend's own imports (ws) from testing/.
  if (sidecar) fs.symlinkSync(BACKEND_SCRIPT, path.join(resources, 'sidecar', 'dist', 'index.js'));
  fs.mkdirSync(path.join(root, 'backend'));
  let launches = 0;
  const marker = `KOVA_TEST_RUN=${crypto.randomBytes(8).toString('hex')}`;
  registerMarker(marker);
  const sandbox = {
    root, home, appDir, resources, exe, marker, xdg,
    kovaDir: path.join(home, '.kova'),
    // The environment every process of this run gets: the parent's minus display/bus/session
    // variables that would leak into the user's real session.
    // The control of one launch's sidecar: the test backend takes a free port itself (none that
    // the test picked, which another process could take first) and names it in a file of that
    // launch (in a folder of its own, so a watch of it sees nothing else). `env` goes to the app.
    backendControl() {
      const portFile = path.join(root, 'backend', `control-port-${++launches}`);
      return {
        env: { KOVA_TEST_CONTROL_PORT: '0', KOVA_TEST_CONTROL_PORT_FILE: portFile },
        control: new BackendControl({ portFile }),
      };
    },
    env(extra = {}) {
      const base = { ...process.env };
      for (const k of Object.keys(base)) {
        if (/^(DISPLAY|WAYLAND_DISPLAY|DBUS_SESSION_BUS_ADDRESS|XDG_|XAUTHORITY|SESSION_MANAGER|KOVA_)/.test(k)) delete base[k];
      }
      const [mk, mv] = marker.split('=');
      return { ...base, HOME: home, ...xdg, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11', [mk]: mv, ...extra };
    },
    cleanup({ keep = process.env.KOVA_TEST_KEEP === '1' } = {}) {
      killMarked(marker);
      releaseMarker(marker);
      if (keep) process.stderr.write(`kept test sandbox ${root}\n`);
      else fs.rmSync(root, { recursive: true, force: true });
    },
  };
  return sandbox;
}

// A display number of our own for Xvfb. Left to pick one itself, Xvfb takes the first it can listen
// on, and listening is per network namespace: parallel test files (a namespace each) then all get :0,
// and servers that share a number compile their keymaps into one file (/var/lib/xkb/server-N.xkm),
// so one of them fails ("XKB: Failed to compile keymap"). The X lock file in the machine-wide /tmp
// reserves the number (Xvfb takes none when it reports its display on a descriptor); a lock left by
// a run that died only takes its number out of use.
function reserveDisplay() {
  for (;;) {
    const n = 1000 + crypto.randomInt(30000);
    const lock = `/tmp/.X${n}-lock`;
    try {
      fs.writeFileSync(lock, `${String(process.pid).padStart(10)}\n`, { flag: 'wx', mode: 0o444 });
      return { n, lock };
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
  }
}

// Xvfb on a reserved display; it says on descriptor 3 when it is up.
export async function startXvfb(sandbox) {
  const { n, lock } = reserveDisplay();
  const proc = startProcess('Xvfb', [`:${n}`, '-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    env: sandbox.env(), name: 'Xvfb', stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    logFile: path.join(sandbox.root, 'xvfb.log'),
  });
  proc.exit.then(() => fs.rmSync(lock, { force: true }));
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start\n${tail(proc.stderr)}`)), 15000);
    proc.child.stdio[3].on('data', (d) => {
      buf += d.toString();
      const m = buf.match(/^(\d+)\n/);
      if (m) { clearTimeout(timer); resolve(`:${m[1]}`); }
    });
    proc.exit.then(() => { clearTimeout(timer); reject(new Error(`Xvfb exited\n${tail(proc.stderr)}`)); });
  });
  return { display, proc };
}

// A session bus of our own (for runs without dbus-run-session); exact exit codes of the app stay
// visible because the app is our direct child.
export async function startSessionBus(sandbox, env) {
  const proc = startProcess('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env, name: 'dbus-daemon', logFile: path.join(sandbox.root, 'dbus.log'),
  });
  const m = await proc.waitForOutput(/^(unix:[^\n]+)\n/m, 10000);
  return { address: m[1], proc };
}

export class App {
  constructor(sandbox) {
    this.sandbox = sandbox;
    this.procs = [];
    this.driver = null;
    this.backend = null;
    this.stopped = false;
  }

  get home() { return this.sandbox.home; }
  get kovaDir() { return this.sandbox.kovaDir; }

  logs() {
    const f = path.join(this.sandbox.root, 'driver.log');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
  }

  // Ends the session, then every process of the run (groups first, then anything carrying the
  // run's marker), then removes the sandbox.
  async stop() {
    if (this.stopped) return;
    this.stopped = true;
    if (this.driver?.sessionId) {
      try { await this.driver.deleteSession(); } catch { /* the app may be gone already */ }
    }
    for (const p of [...this.procs].reverse()) {
      try { await p.stop(2000); } catch { /* already gone */ }
    }
    this.sandbox.cleanup();
  }
}

// Starts the app under WebKitWebDriver. Options:
//   args: extra app arguments after --automation; env: extra environment (the sidecar inherits it);
//   kovaFiles: files for ~/.kova; waitForBackend: wait until the sidecar's control API answers (once
//   it has named its port, however long that takes);
//   navigate: load the main page when the view is not on it yet (default true);
//   portFree: fail at once when the sidecar port is taken (the app would refuse to start).
export async function launchApp({
  bin = appBinary() ?? process.env.KOVABOX_BIN, args = [], env = {}, kovaFiles = {}, waitForBackend = true, navigate = true, bun,
  portFree = true,
} = {}) {
  if (!bin || !fs.existsSync(bin)) throw new Error(`app binary not found: ${bin ?? '(KOVABOX_BIN unset)'}`);
  if (portFree && await portOpen(SIDECAR_PORT)) {
    throw new Error(`port ${SIDECAR_PORT} is taken by another process; the app would exit at its port check`);
  }
  const sandbox = prepareSandbox({ bin, kovaFiles, bun });
  const app = new App(sandbox);
  try {
    const xvfb = await startXvfb(sandbox);
    app.procs.push(xvfb.proc);
    app.display = xvfb.display;
    const driverPort = await freePort();
    const sidecar = sandbox.backendControl();
    const runEnv = sandbox.env({ DISPLAY: xvfb.display, ...sidecar.env, ...env });
    app.env = runEnv;
    const driver = startProcess('dbus-run-session', ['--', DRIVER, `--port=${driverPort}`], {
      env: runEnv, cwd: sandbox.root, name: 'WebKitWebDriver', logFile: path.join(sandbox.root, 'driver.log'),
    });
    app.procs.push(driver);
    app.driverProc = driver;
    app.driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
    await until(async () => {
      if (driver.exited) throw new Error(`driver exited: ${tail(driver.stderr)}`);
      return (await app.driver.status())?.ready;
    }, { timeoutMs: 15000, what: 'WebKitWebDriver' });
    await app.driver.newSession({ binary: sandbox.exe, args: ['--automation', ...args] });
    app.backend = sidecar.control;
    if (navigate) {
      const url = await app.driver.url();
      if (!String(url).startsWith(APP_ORIGIN)) await app.driver.navigate(typeof navigate === 'string' ? navigate : APP_URL);
      await until(async () => (await app.driver.execute('return document.readyState')) === 'complete',
        { timeoutMs: 15000, what: 'page load' });
    }
    app.backend.exited = driver.exit;
    if (waitForBackend) await app.backend.waitUntilUp();
    return app;
  } catch (e) {
    const logs = app.logs();
    await app.stop();
    // A time-out's message is read-only: wrap it, keeping the original as the cause.
    throw new Error(`${e?.message ?? e}\n--- driver/app log ---\n${tail(logs, 60)}`, { cause: e });
  }
}

// Starts the app without WebDriver, as a direct child, capturing stdout/stderr.
// display: run under a fresh Xvfb and session bus (default true); false runs with no DISPLAY.
// stderr: a descriptor to give the app as its stderr instead of a pipe read here (proc.stderr stays empty).
// Returns a handle {proc, sandbox, backend, waitForStderr(re), waitExit(timeoutMs), stop()}.
export async function startAppDirect({
  bin = appBinary() ?? process.env.KOVABOX_BIN, args = [], env = {}, kovaFiles = {}, display = true, sandbox, bun, sidecar = true,
  stderr = 'pipe',
} = {}) {
  if (!bin || !fs.existsSync(bin)) throw new Error(`app binary not found: ${bin ?? '(KOVABOX_BIN unset)'}`);
  sandbox = sandbox ?? prepareSandbox({ bin, kovaFiles, bun, sidecar });
  const procs = [];
  const handle = { sandbox, procs, stopped: false };
  try {
    const sidecarControl = sandbox.backendControl();
    let runEnv = sandbox.env({ ...sidecarControl.env, ...env });
    if (display) {
      const xvfb = await startXvfb(sandbox);
      procs.push(xvfb.proc);
      runEnv.DISPLAY = xvfb.display;
      const bus = await startSessionBus(sandbox, runEnv);
      procs.push(bus.proc);
      runEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
    }
    runEnv = Object.fromEntries(Object.entries(runEnv).filter(([, v]) => v !== undefined && v !== null));
    handle.env = runEnv;
    const proc = startProcess(sandbox.exe, args, {
      env: runEnv, cwd: sandbox.root, name: 'kovabox', logFile: path.join(sandbox.root, 'app.log'),
      stdio: ['ignore', 'pipe', stderr],
    });
    handle.proc = proc;
    handle.backend = sidecarControl.control;
    handle.backend.exited = proc.exit;
    handle.waitForStderr = (re, timeoutMs = 15000) => proc.waitForOutput(re, timeoutMs);
    // Resolves {code, signal, stdout, stderr}; kills the app and rejects after timeoutMs.
    handle.waitExit = async (timeoutMs = 20000) => {
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => {
          proc.kill('SIGKILL');
          reject(new Error(`app did not exit within ${timeoutMs} ms\n${tail(proc.stderr)}`));
        }, timeoutMs);
      });
      try {
        const r = await Promise.race([proc.exit, timeout]);
        return { code: r.code, signal: r.signal, stdout: proc.stdout, stderr: proc.stderr };
      } finally { clearTimeout(timer); }
    };
    handle.stop = async ({ signal = 'SIGTERM', graceMs = 5000 } = {}) => {
      if (handle.stopped) return;
      handle.stopped = true;
      if (!proc.exited) {
        try { process.kill(proc.pid, signal); } catch { /* gone */ }
        await Promise.race([proc.exit, new Promise((r) => setTimeout(r, graceMs))]);
      }
      await proc.stop(1000);
      for (const p of procs.reverse()) await p.stop(2000);
      sandbox.cleanup();
    };
    return handle;
  } catch (e) {
    for (const p of procs.reverse()) await p.stop(1000);
    sandbox.cleanup();
    throw e;
  }
}

// Runs the app to its end and returns {code, signal, stdout, stderr}; everything is cleaned up.
export async function runAppDirect(opts = {}) {
  const h = await startAppDirect(opts);
  try {
    return await h.waitExit(opts.timeoutMs ?? 20000);
  } finally {
    await h.stop();
  }
}
