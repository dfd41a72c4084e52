// Helpers for the sidecar supervision and pairing-store tests: the fake bun's record, process
// checks through /proc, a graceful window close and page-side event capture.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { until } from './processes.js';

// The fake bun's record (FAKE_BUN_RECORD) as one object per run, in order:
// {pid, exe, args, cwd, ppid, pgid, sid, stdin, stdinReady, env, children, middles, grandchildren}.
export function readBunRecord(file) {
  if (!fs.existsSync(file)) return [];
  const runs = [];
  const byPid = new Map();
  let cur = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const sp = line.indexOf(' ');
    const tag = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    if (tag === 'begin') {
      cur = { pid: Number(rest), args: [], env: {}, children: [], middles: [], grandchildren: [] };
      runs.push(cur);
      byPid.set(cur.pid, cur);
    } else if (tag === 'end') {
      cur = null;
    } else if (cur) {
      if (tag === 'exe') cur.exe = rest;
      else if (tag === 'arg') cur.args.push(rest);
      else if (tag === 'cwd') cur.cwd = rest;
      else if (tag === 'stdin') cur.stdin = rest;
      else if (tag === 'stdin_ready') cur.stdinReady = rest;
      else if (tag === 'env') {
        const eq = rest.indexOf('=');
        cur.env[rest.slice(0, eq)] = rest.slice(eq + 1);
      } else if (['pid', 'ppid', 'pgid', 'sid'].includes(tag)) cur[tag] = Number(rest);
    } else if (['child', 'middle', 'grandchild'].includes(tag)) {
      const [owner, pid] = rest.split(' ').map(Number);
      const run = byPid.get(owner);
      if (run) run[{ child: 'children', middle: 'middles', grandchild: 'grandchildren' }[tag]].push(pid);
    }
  }
  return runs;
}

// {pid, state, ppid, pgid, sid} from /proc/<pid>/stat, or null when there is no such process.
export function procStat(pid) {
  let text;
  try { text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch { return null; }
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { pid, state: f[0], ppid: Number(f[1]), pgid: Number(f[2]), sid: Number(f[3]) };
}

// A process that has exited (a zombie waiting for a parent that does not reap counts as gone).
export function processGone(pid) {
  const st = procStat(pid);
  return st === null || st.state === 'Z' || st.state === 'X';
}

// Live processes whose environment holds NAME=value.
export function livePidsWithEnv(name, value) {
  const needle = Buffer.from(`${name}=${value}\0`);
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${entry}/environ`);
      if (env.indexOf(needle) >= 0 && !processGone(Number(entry))) out.push(Number(entry));
    } catch { /* gone */ }
  }
  return out;
}

// The targets of the process's open descriptors ("pipe:[123]", paths, ...).
export function fdTargets(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { return null; }
    }).filter(Boolean);
  } catch { return []; }
}

// The system call numbers of poll and ppoll, which take (struct pollfd *fds, nfds, ...).
const POLL_CALLS = { x64: [7, 271], arm64: [73] }[process.arch];

// True when a thread of `pid` sits in poll waiting for `fd` to take more (POLLOUT), read from
// /proc/<pid>/task/*/syscall and the pollfd array in the process's memory.
export function threadWaitingToWrite(pid, fd) {
  if (!POLL_CALLS) throw new Error(`no poll system call numbers for ${process.arch}`);
  let tids;
  try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch { return false; }
  for (const tid of tids) {
    let call;
    try { call = fs.readFileSync(`/proc/${pid}/task/${tid}/syscall`, 'utf8').trim().split(' '); } catch { continue; }
    if (!POLL_CALLS.includes(Number(call[0]))) continue;
    const fds = BigInt(call[1]);
    const n = Number(BigInt(call[2]));
    if (n < 1 || n > 64) continue;
    const buf = Buffer.alloc(8 * n);
    let mem;
    try {
      mem = fs.openSync(`/proc/${pid}/mem`, 'r');
      fs.readSync(mem, buf, 0, buf.length, fds);
    } catch { continue; } finally { if (mem !== undefined) fs.closeSync(mem); }
    for (let i = 0; i < n; i++) {
      if (buf.readInt32LE(8 * i) === fd && (buf.readInt16LE(8 * i + 4) & 4 /* POLLOUT */)) return true;
    }
  }
  return false;
}

// True when a listening socket can be bound on 0.0.0.0:port (what the app's port check needs).
export function portBindable(port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen({ port, host: '0.0.0.0', exclusive: true }, () => srv.close(() => resolve(true)));
  });
}

// Asks the window the way a window manager's close button does: a WM_DELETE_WINDOW client
// message (xdotool's windowclose would destroy the window instead).
const DELETE_WINDOW_PY = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit('cannot open display')
for wid in map(int, sys.argv[1:]):
    ev = XEvent()
    ev.xclient.type = 33
    ev.xclient.window = wid
    ev.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
    x.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
x.XSync(d, 0)
x.XCloseDisplay(d)
`;

export async function requestWindowClose(display, title) {
  const env = { ...process.env, DISPLAY: display };
  const ids = await until(() => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env, encoding: 'utf8' })
        .trim().split('\n').filter(Boolean);
    } catch { return null; }
  }, { timeoutMs: 15000, what: `a visible window titled ${title}` });
  execFileSync('python3', ['-c', DELETE_WINDOW_PY, ...ids], { env });
  return ids;
}

// Registers a page listener that keeps every payload of `event` as its JSON text, in order,
// in window.__backendEvents[event].
export async function captureEvents(driver, event) {
  await driver.run(`async (event) => {
    window.__backendEvents = window.__backendEvents || {};
    window.__backendEvents[event] = [];
    await window.__KOVABOX__.listen(event, (p) => window.__backendEvents[event].push(JSON.stringify(p)));
  }`, event);
  return () => driver.execute('return window.__backendEvents[arguments[0]].slice()', [event]);
}

// Invokes a shell command from the page: {ok: true, value} or {ok: false, type, error}.
export function invokeFromPage(driver, cmd, args) {
  return driver.run(`async (cmd, args) => {
    try { return { ok: true, value: await window.__KOVABOX__.invoke(cmd, args ?? undefined) }; }
    catch (e) { return { ok: false, type: typeof e, error: e }; }
  }`, cmd, args ?? null);
}

// The same, with the resolved value as the JSON text the page sees (key order included).
export function invokeAsText(driver, cmd, args) {
  return driver.run(`async (cmd, args) => {
    try { return { ok: true, text: JSON.stringify(await window.__KOVABOX__.invoke(cmd, args ?? undefined)) }; }
    catch (e) { return { ok: false, type: typeof e, error: e }; }
  }`, cmd, args ?? null);
}

// A folder that even root cannot write into: mode 0555 for other users, the immutable attribute
// for root. Returns an undo function, or null when neither is possible here.
export function makeReadOnlyDir(dir) {
  if (process.getuid() !== 0) {
    fs.chmodSync(dir, 0o555);
    return { errorText: 'Permission denied', undo: () => fs.chmodSync(dir, 0o700) };
  }
  try {
    execFileSync('chattr', ['+i', dir], { stdio: 'ignore' });
  } catch { return null; }
  return { errorText: 'Operation not permitted', undo: () => execFileSync('chattr', ['-i', dir], { stdio: 'ignore' }) };
}
