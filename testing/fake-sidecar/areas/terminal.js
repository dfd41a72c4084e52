// Terminals: one real shell per terminal on a pseudo-terminal (util-linux `script`), in the
// requested folder. Output goes out as terminal.onOutput, the end as terminal.onExit.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

const live = new Map(); // backend -> Map(terminalId -> {child, record})

function terminalsOf(backend) {
  let map = live.get(backend);
  if (!map) live.set(backend, (map = new Map()));
  return map;
}

function needTerminal(backend, params) {
  const entry = terminalsOf(backend).get(params?.terminalId);
  if (!entry) throw new Error(`Terminal not found: ${params?.terminalId}`);
  return entry;
}

function startShell(backend, cwd) {
  const state = backend.state;
  const terminalId = `term-${++state.terminalCounter}`;
  const record = { terminalId, cwd, title: `sh ${state.terminalCounter}` };
  const child = spawn('script', ['-qfec', 'sh', '/dev/null'], {
    cwd,
    env: { PATH: process.env.PATH, HOME: process.env.HOME ?? cwd, TERM: 'xterm-256color', PS1: '$ ', LANG: 'C.UTF-8' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const decoder = new TextDecoder('utf-8');
  const entry = { child, record, exited: false };
  const out = (bytes) => backend.pushEvent('terminal.onOutput', { terminalId, data: decoder.decode(bytes, { stream: true }) });
  child.stdout.on('data', out);
  child.stderr.on('data', out);
  child.stdin.on('error', () => {});
  child.on('error', (e) => backend.say?.(`terminal ${terminalId}: ${e.message}`));
  child.on('exit', (code, signal) => {
    entry.exited = true;
    if (terminalsOf(backend).get(terminalId) !== entry) return;
    backend.pushEvent('terminal.onExit', { terminalId, exitCode: code ?? (signal ? null : 0) });
  });
  terminalsOf(backend).set(terminalId, entry);
  return record;
}

function stop(entry) {
  if (!entry.exited) entry.child.kill('SIGKILL');
}

export function closeArea(backend) {
  const map = live.get(backend);
  if (!map) return;
  for (const entry of map.values()) stop(entry);
  live.delete(backend);
}

process.on('exit', () => {
  for (const backend of live.keys()) closeArea(backend);
});

export function initState(state) {
  state.terminalCounter = 0;
  state.terminalInput = []; // [{terminalId, data}] in the order received
  state.terminalSizes = {}; // terminalId -> {cols, rows}
}

// Script key `terminalOutput` {terminalId, chunks: [text] | {count, size, fill, last}}: output
// pushed at once, for floods the shell itself would not produce on cue.
export function applyScript(backend, script) {
  const spec = script.terminalOutput;
  if (!spec) return;
  if (Array.isArray(spec.chunks)) {
    for (const data of spec.chunks) backend.pushEvent('terminal.onOutput', { terminalId: spec.terminalId, data });
    return;
  }
  const { count, size, fill = 'x', last = '' } = spec.chunks;
  const line = fill.repeat(Math.max(1, Math.floor(size / fill.length)));
  for (let i = 0; i < count; i++) backend.pushEvent('terminal.onOutput', { terminalId: spec.terminalId, data: line });
  if (last) backend.pushEvent('terminal.onOutput', { terminalId: spec.terminalId, data: last });
}

export const handlers = {
  'terminal.create': (backend, params) => {
    const cwd = params?.cwd;
    if (typeof cwd !== 'string' || !cwd) throw new Error('cwd is required');
    if (!fs.existsSync(cwd) || !fs.statSync(cwd).isDirectory()) throw new Error(`No such folder: ${cwd}`);
    return startShell(backend, cwd);
  },
  'terminal.input': (backend, params) => {
    const entry = needTerminal(backend, params);
    backend.state.terminalInput.push({ terminalId: params.terminalId, data: String(params.data ?? '') });
    if (!entry.exited) entry.child.stdin.write(String(params.data ?? ''));
    return null;
  },
  'terminal.resize': (backend, params) => {
    needTerminal(backend, params);
    backend.state.terminalSizes[params.terminalId] = { cols: params.cols, rows: params.rows };
    return null;
  },
  'terminal.close': (backend, params) => {
    const entry = needTerminal(backend, params);
    terminalsOf(backend).delete(params.terminalId);
    stop(entry);
    return null;
  },
};
