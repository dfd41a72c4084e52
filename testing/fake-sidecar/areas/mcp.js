// MCP servers: the list the integrations tab shows, the built-in manifests, and every change
// pushed back as mcp.onServers. Empty at start; script keys: mcp: {builtins: true (a Feishu and a
// document converter with their manifests), servers, manifests, builtinStatus: {name: status}}.
import fs from 'node:fs';

// The built-in manifests, shared with the pages' unit tests.
const DEFAULT_MANIFESTS = JSON.parse(fs.readFileSync(new URL('./mcpManifests.json', import.meta.url), 'utf8'));

export function initState(state) {
  state.mcp = {
    manifests: [],
    servers: [],
    builtinStatus: {},
  };
}

export function applyScript(backend, script) {
  const m = script.mcp;
  if (!m) return;
  if (m.builtins) {
    backend.state.mcp.manifests = structuredClone(DEFAULT_MANIFESTS);
    backend.state.mcp.servers = [
      { name: 'feishu', builtin: true, transport: 'stdio', enabled: false, command: 'feishu-mcp', env: {} },
      { name: 'document', builtin: true, transport: 'stdio', enabled: true, command: 'doc-mcp' },
    ];
  }
  if (m.servers) backend.state.mcp.servers = structuredClone(m.servers);
  if (m.manifests) backend.state.mcp.manifests = structuredClone(m.manifests);
  if (m.builtinStatus) backend.state.mcp.builtinStatus = structuredClone(m.builtinStatus);
}

export function stateView(state) {
  return { mcpServers: state.mcp.servers };
}

function changed(backend) {
  backend.pushEvent('mcp.onServers', { servers: backend.state.mcp.servers });
  return null;
}

function find(backend, name) {
  const server = backend.state.mcp.servers.find((s) => s.name === name);
  if (!server) throw new Error(`No MCP server named "${name}"`);
  return server;
}

function checkServer(server) {
  if (!server || typeof server !== 'object' || typeof server.name !== 'string' || !server.name.trim()) {
    throw new Error('server needs a name');
  }
  if (!['stdio', 'http', 'sse'].includes(server.transport)) throw new Error(`Invalid transport "${server.transport}"`);
}

export const handlers = {
  'mcp.list': (backend) => backend.state.mcp.servers,
  'mcp.manifests': (backend) => backend.state.mcp.manifests,
  'mcp.add': (backend, params) => {
    checkServer(params.server);
    const list = backend.state.mcp.servers;
    if (list.some((s) => s.name === params.server.name)) throw new Error(`A server named "${params.server.name}" already exists`);
    list.push(structuredClone(params.server));
    return changed(backend);
  },
  'mcp.update': (backend, params) => {
    checkServer(params.server);
    const old = find(backend, params.name);
    const list = backend.state.mcp.servers;
    list[list.indexOf(old)] = { ...structuredClone(params.server), ...(old.builtin ? { builtin: true } : {}) };
    return changed(backend);
  },
  'mcp.remove': (backend, params) => {
    const server = find(backend, params.name);
    if (server.builtin) {
      server.env = {};
      server.enabled = false;
      delete backend.state.mcp.builtinStatus[server.name];
    } else {
      backend.state.mcp.servers = backend.state.mcp.servers.filter((s) => s !== server);
    }
    return changed(backend);
  },
  'mcp.toggle': (backend, params) => {
    const server = find(backend, params.name);
    if (typeof params.enabled !== 'boolean') throw new Error('enabled must be a boolean');
    server.enabled = params.enabled;
    return changed(backend);
  },
  'mcp.import': (backend, params) => {
    const server = find(backend, params.name);
    delete server.source;
    return changed(backend);
  },
  'mcp.setup': (backend, params) => {
    const server = find(backend, params.name);
    const config = params.config && typeof params.config === 'object' ? params.config : {};
    server.env = { ...config };
    server.enabled = true;
    backend.state.mcp.builtinStatus[server.name] = {
      configured: true,
      displayValues: Object.fromEntries(Object.entries(config).filter(([k]) => !/secret|key|token/i.test(k))),
      liveStatus: { wsConnected: true },
    };
    return changed(backend);
  },
  'mcp.builtinStatus': (backend, params) => {
    const stored = backend.state.mcp.builtinStatus[params.name];
    if (stored) return stored;
    const server = backend.state.mcp.servers.find((s) => s.name === params.name);
    return { configured: !!server && Object.keys(server.env ?? {}).length > 0 };
  },
};
