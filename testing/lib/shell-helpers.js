// The desktop around the shell for its end-to-end tests: Xvfb, a session bus of our own (that also
// stands in for the system bus, so a fake logind can live on it), a fake panel (StatusNotifierWatcher)
// and fake power services, then the app either as a direct child (exit codes, stderr) or under
// WebKitWebDriver on the same bus (page calls), plus D-Bus and X11 look-ups of what the shell shows.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { APP_ORIGIN, APP_URL, DRIVER, SIDECAR_PORT, TESTING_DIR, prepareSandbox, startSessionBus, startXvfb } from './app.js';
import { freePort, pidsWithMarker, portOpen, startProcess, tail, until } from './processes.js';
import { WebDriver } from './webdriver.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
export const PYTHON = '/usr/bin/python3';
export const SHELL_DBUS = path.join(here, 'shell-dbus.py');
export const SNI_WATCHER = path.join(TESTING_DIR, 'fixtures', 'fake_sni_watcher.py');
export const PAIRING_LINK = 'kova-pair://pair?host=127.0.0.1%3A19730&code=ABCD-1234';

// Lines a helper printed on stdout after "ready", parsed as JSON.
function jsonLines(proc) {
  return proc.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
}

// Starts the desktop. power: {saver: bool, logind: 'absent' | 'grant' | 'refuse'}, or null for no
// power services at all; watcher: run the fake panel. The sandbox is the app runner's (temporary
// HOME, app copy with the test backend as sidecar).
export async function startDesktop({ kovaFiles = {}, watcher = true, power = { saver: true, logind: 'absent' }, sandbox } = {}) {
  sandbox = sandbox ?? prepareSandbox({ kovaFiles });
  const procs = [];
  const desk = { sandbox, procs, power: null };
  try {
    const xvfb = await startXvfb(sandbox);
    procs.push(xvfb.proc);
    desk.display = xvfb.display;
    const bus = await startSessionBus(sandbox, sandbox.env({ DISPLAY: xvfb.display }));
    procs.push(bus.proc);
    desk.busAddress = bus.address;
    // What the app and the tools get on top of the sandbox environment.
    desk.env = {
      DISPLAY: xvfb.display,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      // logind is looked up on the system bus: ours, so the machine's own is never touched.
      DBUS_SYSTEM_BUS_ADDRESS: bus.address,
    };
    desk.fullEnv = (extra = {}) => sandbox.env({ ...desk.env, ...extra });
    if (watcher) {
      const w = startProcess(PYTHON, [SNI_WATCHER], { env: desk.fullEnv(), name: 'fake watcher', logFile: path.join(sandbox.root, 'watcher.log') });
      procs.push(w);
      await w.waitForOutput(/^ready$/m, 15000);
    }
    if (power) {
      const args = ['power', '--logind', power.logind ?? 'absent', ...(power.saver ? ['--saver'] : [])];
      const p = startProcess(PYTHON, [SHELL_DBUS, ...args], { env: desk.fullEnv(), name: 'fake power services', logFile: path.join(sandbox.root, 'power.log') });
      procs.push(p);
      await p.waitForOutput(/^ready$/m, 15000);
      desk.power = p;
    }
    desk.powerCalls = () => (desk.power ? jsonLines(desk.power) : []);
    desk.stop = async () => {
      for (const p of [...procs].reverse()) {
        try { await p.stop(2000); } catch { /* gone */ }
      }
      sandbox.cleanup();
    };
    return desk;
  } catch (e) {
    for (const p of procs.reverse()) await p.stop(1000);
    sandbox.cleanup();
    throw e;
  }
}

// shell-dbus.py sub-commands against the desktop's bus and display; the JSON they print.
export async function dbusTool(desk, ...args) {
  const { stdout } = await run(PYTHON, [SHELL_DBUS, ...args], { env: desk.fullEnv(), timeout: 20000 });
  return JSON.parse(stdout.trim().split('\n').pop());
}

// The tray item the shell registered with the fake panel ("<bus name>/<object path>").
export async function trayItem(desk, timeoutMs = 20000) {
  return until(async () => (await dbusTool(desk, 'items'))[0], { timeoutMs, what: 'the tray icon to register' });
}

// Runs `fn`; an error it throws gets what the app (a direct child) and the fake panel logged, to tell
// an icon that came late from one that never registered.
export async function withTrayLogs(desk, app, fn) {
  try {
    return await fn();
  } catch (e) {
    let watcher;
    try { watcher = fs.readFileSync(path.join(desk.sandbox.root, 'watcher.log'), 'utf8'); } catch { watcher = '(none)'; }
    e.message += `\n--- the app's log:\n${app.proc.stderr}\n--- the fake panel's log:\n${watcher}`;
    throw e;
  }
}

export async function xdotool(desk, ...args) {
  try {
    const { stdout } = await run('xdotool', args, { env: desk.fullEnv(), timeout: 10000 });
    return stdout.trim();
  } catch (e) {
    if (e.code === 1 && !e.stderr) return ''; // a search that found nothing
    throw e;
  }
}

// X11 windows named exactly `name` (xdotool's own search ignores case, which also finds the
// client leader window GTK names after the program).
export async function windowsNamed(desk, name, { visible = false } = {}) {
  const out = await xdotool(desk, 'search', ...(visible ? ['--onlyvisible'] : []), '--name', `^${name}$`);
  const ids = [];
  for (const id of out.split('\n').filter(Boolean)) {
    if (await xdotool(desk, 'getwindowname', id).catch(() => null) === name) ids.push(id);
  }
  return ids;
}

// The X11 window that has the keyboard focus, as the toplevel that holds it (GTK focuses a
// child of its toplevel); null when the focus is on the root or nowhere.
export async function focusedToplevel(desk) {
  let id;
  try { id = await xdotool(desk, 'getwindowfocus', '-f'); } catch { return null; }
  for (let i = 0; id && i < 10; i++) {
    const { stdout } = await run('xwininfo', ['-id', id, '-tree'], { env: desk.fullEnv(), timeout: 10000 });
    const parent = stdout.match(/Parent window id: (0x[0-9a-f]+)/)?.[1];
    if (/\(the root window\)/.test(stdout.match(/Parent window id: .*/)?.[0] ?? '')) return String(Number(id));
    id = parent;
  }
  return null;
}

// Geometry of an X11 window as xwininfo reports it.
export async function windowInfo(desk, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: desk.fullEnv(), timeout: 10000 });
  const num = (label) => Number(stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1]);
  return {
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
    width: num('Width'), height: num('Height'),
    mapped: /Map State:\s+IsViewable/.test(stdout), raw: stdout,
  };
}

// The app as a direct child of the test: its exit status and output are its own.
// exe: another copy of the binary (a path with odd characters); env: extra variables.
export function startShellDirect(desk, { args = [], env = {}, exe = desk.sandbox.exe, name = 'kovabox' } = {}) {
  const sidecar = desk.sandbox.backendControl();
  return Promise.resolve().then(() => {
    const proc = startProcess(exe, args, {
      env: desk.fullEnv({ ...sidecar.env, ...env }),
      cwd: desk.sandbox.root, name, logFile: path.join(desk.sandbox.root, `${name}.log`),
    });
    const h = { proc, backend: sidecar.control };
    h.backend.exited = proc.exit;
    h.waitForStderr = (re, timeoutMs = 20000) => proc.waitForOutput(re, timeoutMs);
    h.waitExit = async (timeoutMs = 30000) => {
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => {
          proc.kill('SIGKILL');
          reject(new Error(`${name} did not exit within ${timeoutMs} ms\n${tail(proc.stderr)}`));
        }, timeoutMs);
      });
      try {
        const r = await Promise.race([proc.exit, timeout]);
        return { code: r.code, signal: r.signal, stdout: proc.stdout, stderr: proc.stderr };
      } finally { clearTimeout(timer); }
    };
    h.stop = () => proc.stop(3000);
    return h;
  });
}

export async function assertPortFree() {
  if (await portOpen(SIDECAR_PORT)) {
    throw new Error(`port ${SIDECAR_PORT} is taken by another process; run the tests inside "unshare --net"`);
  }
}

// The app under WebKitWebDriver, on the desktop's bus (so the fake panel and power services see it).
// Returns {driver, backend, driverProc, pid (the app's), stop()}; the desktop's stop() ends the rest.
export async function launchShellDriven(desk, {
  args = [], navigate = true, waitForBackend = true, env = {}, exe = desk.sandbox.exe,
} = {}) {
  await assertPortFree();
  const sidecar = desk.sandbox.backendControl();
  const driverPort = await freePort();
  const driverProc = startProcess(DRIVER, [`--port=${driverPort}`], {
    env: desk.fullEnv({ ...sidecar.env, ...env }),
    cwd: desk.sandbox.root, name: 'WebKitWebDriver', logFile: path.join(desk.sandbox.root, 'driver.log'),
  });
  desk.procs.push(driverProc);
  const driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
  const logs = () => tail(driverProc.stdout + driverProc.stderr, 60);
  sidecar.control.exited = driverProc.exit;
  const app = {
    driver, driverProc, backend: sidecar.control, logs, pid: null,
    // Resolves once the app itself has ended, not only its driver: its sidecar goes first, and
    // until the app's last thread is gone its single-instance socket still takes a launch.
    async stop() {
      if (driver.sessionId) {
        try { await driver.deleteSession(); } catch { /* the app may be gone already */ }
      }
      await driverProc.stop(3000);
      if (app.pid) await until(() => processEnded(app.pid, app.stat), { timeoutMs: 20000, what: `the app (pid ${app.pid}) to end` });
    },
  };
  try {
    await until(async () => {
      if (driverProc.exited) throw new Error(`driver exited: ${tail(driverProc.stderr)}`);
      return (await driver.status())?.ready;
    }, { timeoutMs: 15000, what: 'WebKitWebDriver' });
    await driver.newSession({ binary: exe, args: ['--automation', ...args] });
    app.pid = shellPids(desk, exe).find((pid) => procStat(pid)?.ppid === driverProc.pid) ?? null;
    app.stat = app.pid && procStat(app.pid);
    if (navigate) {
      const url = await driver.url();
      if (!String(url).startsWith(APP_ORIGIN)) await driver.navigate(APP_URL);
      await until(async () => (await driver.execute('return document.readyState')) === 'complete',
        { timeoutMs: 15000, what: 'page load' });
      await until(() => driver.execute('return typeof window.__KOVABOX__ === "object"'),
        { timeoutMs: 10000, what: 'the page global' });
    }
    if (waitForBackend) await app.backend.waitUntilUp();
    return app;
  } catch (e) {
    await app.stop();
    // A time-out's message is read-only: wrap it, keeping the original as the cause.
    throw new Error(`${e?.message ?? e}\n--- driver/app log ---\n${logs()}`, { cause: e });
  }
}

// The app as a direct child (as startShellDirect) with automation and the remote inspector on, and
// WebKitWebDriver sessions that attach to it. A web process crash ends a WebDriver session; unlike
// the app a launching session owns, this one runs on and `attach()` gives a new session on its
// main page. Returns startShellDirect's handle plus {driver, inspector (host:port), attach()}.
export async function startShellAttachable(desk, { args = [], env = {} } = {}) {
  const inspector = `127.0.0.1:${await freePort()}`;
  const app = await startShellDirect(desk, { args: ['--automation', ...args], env: { WEBKIT_INSPECTOR_SERVER: inspector, ...env } });
  const driverPort = await freePort();
  const driverProc = startProcess(DRIVER, [`--port=${driverPort}`], {
    env: desk.fullEnv(), cwd: desk.sandbox.root, name: 'WebKitWebDriver', logFile: path.join(desk.sandbox.root, 'driver.log'),
  });
  desk.procs.push(driverProc);
  const driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
  await until(async () => {
    if (driverProc.exited) throw new Error(`driver exited: ${tail(driverProc.stderr)}`);
    return (await driver.status())?.ready;
  }, { timeoutMs: 15000, what: 'WebKitWebDriver' });
  app.driver = driver;
  app.inspector = inspector;
  app.attach = async () => {
    // The driver takes one session at a time, and may not yet have seen the crash that ended the last.
    if (driver.sessionId) await driver.deleteSession().catch(() => {});
    await driver.newSession({ targetAddress: inspector });
    await until(() => driver.execute('return typeof window.__KOVABOX__ === "object" && document.readyState === "complete"')
      .catch(() => false), { timeoutMs: 30000, what: 'the main page' });
  };
  return app;
}

// A copy of the app folder (executable and resources) under the sandbox as `dirName`; returns the
// copy's executable.
export function copyAppTo(desk, dirName) {
  const dir = path.join(desk.sandbox.root, dirName);
  fs.cpSync(desk.sandbox.appDir, dir, { recursive: true, verbatimSymlinks: true });
  return path.join(dir, path.basename(desk.sandbox.exe));
}

// Pids of the sandbox's app processes (the shell itself, by its executable).
// Running instances of the app; the watcher of a shell's sidecar tree (the same executable, run
// with --watch-sidecar-tree) is none.
export function shellPids(desk, exe = desk.sandbox.exe) {
  return pidsWithMarker(desk.sandbox.marker).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === exe
        && fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[1] !== '--watch-sidecar-tree';
    } catch { return false; }
  });
}

// State, parent and start time of a process, from /proc/<pid>/stat; null when it is gone.
function procStat(pid) {
  let stat;
  try { stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch { return null; }
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { state: f[0], ppid: Number(f[1]), start: f[19] };
}

// True once every thread of the process that `stat` describes has ended. A zombie leader can wait
// for its other threads a while, and until the last of them ends the process's descriptors (the
// single-instance socket among them) stay open.
export function processEnded(pid, stat) {
  const now = procStat(pid);
  if (!now || now.start !== stat.start) return true;
  if (now.state !== 'Z') return false;
  try { return fs.readdirSync(`/proc/${pid}/task`).length <= 1; } catch { return true; }
}

export function pidAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat); // a zombie has ended
  } catch { return false; }
}

// A page call through the shell; resolves {ok, value} or {ok: false, error} (the rejection as sent).
export function invokeIn(driver, cmd, args) {
  return driver.run(`async (cmd, args) => {
    try { return { ok: true, value: await window.__KOVABOX__.invoke(cmd, args) }; }
    catch (e) { return { ok: false, error: e }; }
  }`, cmd, args ?? {});
}

// Starts recording the payloads of a shell event in the page; returns a function that reads them.
export async function collectEvents(driver, event) {
  await driver.run(`async (event) => {
    window.__shellEvents = window.__shellEvents || {};
    window.__shellEvents[event] = [];
    await window.__KOVABOX__.listen(event, (p) => window.__shellEvents[event].push(p));
  }`, event);
  return () => driver.execute('return (window.__shellEvents || {})[arguments[0]] || []', [event]);
}

// The app's toplevel X11 windows: {main, notch} (the notch window has an empty title).
export async function shellWindows(desk, pid) {
  const ids = (await xdotool(desk, 'search', '--pid', String(pid))).split('\n').filter(Boolean);
  const out = { main: null, notch: null };
  for (const id of ids) {
    const name = await xdotool(desk, 'getwindowname', id).catch(() => null);
    const info = await windowInfo(desk, id);
    if (name === 'Kovabox' && !out.main) out.main = id;
    else if (name === '' && info.width > 1 && !out.notch) out.notch = id;
  }
  return out;
}

// Minimises a window the way a window manager does (there is none under Xvfb): it unmaps the
// window from outside, which GTK records as iconified. Waits until the app sees it.
export async function minimiseLikeAWindowManager(desk, driver, id, label = 'main') {
  await xdotool(desk, 'windowunmap', '--sync', id);
  await until(async () => (await invokeIn(driver, 'plugin:window|is_minimized', { label })).value === true,
    { what: `${label} to count as minimised` });
}
