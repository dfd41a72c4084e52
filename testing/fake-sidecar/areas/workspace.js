// Workspace files: real files under the folder a page names as `cwd` (tests use a temporary
// folder). Listing, reading, watching, name search and imports work on the disk as a sidecar would.
import fs from 'node:fs';
import path from 'node:path';

const READ_LIMIT = 5 * 1024 * 1024;
const IMPORT_TOTAL_LIMIT = 64 * 1024 * 1024;
const MIME = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  bmp: 'image/bmp', svg: 'image/svg+xml', ico: 'image/x-icon', avif: 'image/avif',
};

export function initState(state) {
  state.workspaceWatches = new Map();
  // Listing size limit: a listing with more entries is cut and marked truncated.
  state.workspaceListLimit = Infinity;
}

export function applyScript(backend, script) {
  if (typeof script.workspaceListLimit === 'number') backend.state.workspaceListLimit = script.workspaceListLimit;
}

function needText(value, name) {
  if (typeof value !== 'string' || value === '') throw new Error(`invalid request: ${name} is required`);
  return value;
}

// A path inside the workspace; a relative path that climbs out of it is refused.
function inside(cwd, relativePath) {
  const root = path.resolve(needText(cwd, 'cwd'));
  const target = path.resolve(root, relativePath ?? '');
  if (target !== root && !target.startsWith(root + path.sep)) throw new Error(`EACCES: outside the workspace: ${relativePath}`);
  return { root, target };
}

function relativeOf(root, file) {
  const rel = path.relative(root, file);
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel) ? rel.split(path.sep).join('/') : undefined;
}

function readChecked(filePath) {
  const file = path.resolve(needText(filePath, 'filePath'));
  const st = fs.statSync(file);
  if (st.isDirectory()) throw new Error(`EISDIR: illegal operation on a directory, read '${file}'`);
  if (st.size > READ_LIMIT) throw new Error(`File too large: ${st.size} bytes`);
  return { file, bytes: fs.readFileSync(file) };
}

function located(file, expectedCwd) {
  const out = { resolvedPath: file };
  if (typeof expectedCwd === 'string' && expectedCwd) {
    const rel = relativeOf(path.resolve(expectedCwd), file);
    if (rel !== undefined) out.relativePath = rel;
  }
  return out;
}

function* walk(root, dir = root) {
  let list;
  try {
    list = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const d of list) {
    if (d.name === 'node_modules' || d.name === '.git') continue;
    const full = path.join(dir, d.name);
    if (d.isDirectory()) yield* walk(root, full);
    else yield full;
  }
}

function safeImportName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
}

export const handlers = {
  'workspace.listDir': (backend, params) => {
    const { root, target } = inside(params?.cwd, params?.relativePath);
    const base = relativeOf(root, target) ?? '';
    const list = fs.readdirSync(target, { withFileTypes: true });
    list.sort((a, b) => (b.isDirectory() - a.isDirectory()) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const limit = backend.state.workspaceListLimit;
    const entries = list.slice(0, limit).map((d) => ({
      name: d.name,
      relativePath: base ? `${base}/${d.name}` : d.name,
      path: path.join(target, d.name),
      isDirectory: d.isDirectory(),
    }));
    return list.length > limit ? { entries, truncated: true } : { entries };
  },
  'workspace.startWatch': (backend, params) => {
    const { root } = inside(params?.cwd);
    const watches = backend.state.workspaceWatches;
    if (watches.has(root)) return null;
    const state = backend.state;
    const watcher = fs.watch(root, { recursive: true }, (_type, name) => {
      if (backend.state !== state) return watcher.close();
      backend.pushEvent('workspace.onFileChange', { cwd: params.cwd, path: name ? path.join(root, String(name)) : root });
    });
    watcher.on('error', () => watcher.close());
    watcher.unref?.();
    watches.set(root, watcher);
    return null;
  },
  'workspace.stopWatch': (backend, params) => {
    const { root } = inside(params?.cwd);
    backend.state.workspaceWatches.get(root)?.close();
    backend.state.workspaceWatches.delete(root);
    return null;
  },
  'workspace.readFile': (_backend, params) => {
    const { file, bytes } = readChecked(params?.filePath);
    if (bytes.includes(0)) throw new Error(`Binary file: ${file}`);
    return { content: bytes.toString('utf8'), ...located(file, params?.expectedCwd) };
  },
  'workspace.readImageBase64': (_backend, params) => {
    const { file, bytes } = readChecked(params?.filePath);
    const mime = MIME[path.extname(file).slice(1).toLowerCase()] ?? 'application/octet-stream';
    return { dataUri: `data:${mime};base64,${bytes.toString('base64')}`, ...located(file, params?.expectedCwd) };
  },
  'workspace.statFile': (_backend, params) => {
    const st = fs.statSync(path.resolve(needText(params?.filePath, 'filePath')));
    return { mtime: st.mtimeMs, size: st.size, isDirectory: st.isDirectory() };
  },
  'workspace.searchFilesByBasename': (_backend, params) => {
    const { root } = inside(params?.cwd);
    const wanted = needText(params?.filename, 'filename');
    const limit = Number.isInteger(params?.resultLimit) && params.resultLimit > 0 ? params.resultLimit : 10;
    const matches = [];
    let truncated = false;
    for (const file of walk(root)) {
      const name = path.basename(file);
      if (name !== wanted && name.toLowerCase() !== wanted.toLowerCase()) continue;
      if (matches.length === limit) { truncated = true; break; }
      matches.push({ name, relativePath: relativeOf(root, file), absolutePath: file, matchKind: name === wanted ? 'exact' : 'case_insensitive' });
    }
    const status = matches.length === 0 ? 'complete_no_match' : truncated ? 'truncated' : 'complete';
    return { status, matches, truncated };
  },
  'workspace.importFiles': (_backend, params) => {
    const dir = path.resolve(needText(params?.targetDir, 'targetDir'));
    if (!fs.statSync(dir).isDirectory()) throw new Error(`ENOTDIR: not a directory: ${dir}`);
    const files = Array.isArray(params?.files) ? params.files : [];
    let total = 0;
    for (const f of files) {
      if (!safeImportName(f?.name)) throw new Error(`invalid file name: ${JSON.stringify(f?.name)}`);
      total += typeof f.data === 'string' ? f.data.length : 0;
    }
    if (total > IMPORT_TOTAL_LIMIT) throw new Error('import too large');
    const conflicts = [];
    for (const f of files) {
      const target = path.join(dir, f.name);
      if (!params.overwrite && fs.existsSync(target)) { conflicts.push(f.name); continue; }
      fs.writeFileSync(target, Buffer.from(String(f.data ?? ''), 'base64'));
    }
    return { conflicts };
  },
};
