// File snapshots of a workspace: switched on per folder; while on, every change of a file on disk
// (seen by a watcher of its own) becomes a version, pushed as snapshot.onSnapshot. Restore writes
// the version back to the real file.
import fs from 'node:fs';
import path from 'node:path';

export function initState(state) {
  state.snapshots = new Map(); // root -> {enabled, files: Map(filePath -> {deleted, versions: []}), watcher}
  state.snapshotCounter = 0;
}

function needRoot(params) {
  if (typeof params?.cwd !== 'string' || params.cwd === '') throw new Error('invalid request: cwd is required');
  return path.resolve(params.cwd);
}

function workspaceOf(state, root) {
  let ws = state.snapshots.get(root);
  if (!ws) {
    ws = { enabled: false, files: new Map(), watcher: null };
    state.snapshots.set(root, ws);
  }
  return ws;
}

function take(backend, ws, cwd, file) {
  let content;
  try {
    const st = fs.statSync(file);
    if (!st.isFile()) return;
    content = fs.readFileSync(file, 'utf8');
  } catch {
    const rec = ws.files.get(file);
    if (rec) rec.deleted = true;
    return;
  }
  const rec = ws.files.get(file) ?? { deleted: false, versions: [] };
  ws.files.set(file, rec);
  rec.deleted = false;
  if (rec.versions[0]?.content === content) return;
  const version = { id: `snap_${++backend.state.snapshotCounter}`, createdAt: Date.now(), size: Buffer.byteLength(content), content };
  rec.versions.unshift(version);
  backend.pushEvent('snapshot.onSnapshot', { cwd, filePath: file, snapshot: { id: version.id, createdAt: version.createdAt, size: version.size } });
}

function needVersion(state, params) {
  const ws = state.snapshots.get(needRoot(params));
  const version = ws?.files.get(path.resolve(String(params.filePath ?? '')))?.versions.find((v) => v.id === params.snapshotId);
  if (!version) throw new Error(`Snapshot not found: ${params.snapshotId}`);
  return version;
}

export const handlers = {
  'snapshot.getConfig': (backend, params) => ({ enabled: workspaceOf(backend.state, needRoot(params)).enabled }),
  'snapshot.enable': (backend, params) => {
    const root = needRoot(params);
    const ws = workspaceOf(backend.state, root);
    ws.enabled = params.enabled === true;
    if (ws.enabled && !ws.watcher) {
      const state = backend.state;
      ws.watcher = fs.watch(root, { recursive: true }, (_type, name) => {
        if (backend.state !== state || !ws.enabled) return;
        if (name) take(backend, ws, params.cwd, path.join(root, String(name)));
      });
      ws.watcher.on('error', () => {});
      ws.watcher.unref?.();
    } else if (!ws.enabled && ws.watcher) {
      ws.watcher.close();
      ws.watcher = null;
    }
    return null;
  },
  'snapshot.updateConfig': () => null,
  'snapshot.listFiles': (backend, params) => {
    const root = needRoot(params);
    const ws = workspaceOf(backend.state, root);
    return [...ws.files.entries()]
      .filter(([, rec]) => rec.versions.length > 0 && (params.includeDeleted || !rec.deleted))
      .map(([filePath, rec]) => ({
        filePath,
        relativePath: path.relative(root, filePath).split(path.sep).join('/'),
        isDeleted: rec.deleted,
        snapshotCount: rec.versions.length,
        latestSnapshotAt: rec.versions[0].createdAt,
      }));
  },
  'snapshot.listVersions': (backend, params) => {
    const ws = workspaceOf(backend.state, needRoot(params));
    const rec = ws.files.get(path.resolve(String(params.filePath ?? '')));
    return (rec?.versions ?? []).map(({ id, createdAt, size }) => ({ id, createdAt, size }));
  },
  'snapshot.getContent': (backend, params) => ({ content: needVersion(backend.state, params).content }),
  'snapshot.restore': (backend, params) => {
    const version = needVersion(backend.state, params);
    fs.writeFileSync(path.resolve(String(params.filePath)), version.content);
    return null;
  },
};
