// Skills, personas and marketplace tools, kept in memory. Texts are stored whole; the list entries
// take their name and description from the front matter, as the real backend reads them.
function frontMatter(content) {
  const match = /^---\r?\n([\s\S]*?)\r?\n---/.exec(content ?? '');
  const out = {};
  for (const line of match ? match[1].split(/\r?\n/) : []) {
    const kv = /^(\w+):\s*(.*)$/.exec(line);
    if (kv) out[kv[1]] = kv[2].trim();
  }
  return out;
}

const skillList = (state) => state.skills.map(({ content: _c, ...info }) => info);
const personaList = (state) => state.personas.map(({ content: _c, ...info }) => info);

function needText(value, what) {
  if (typeof value !== 'string' || value === '') throw new Error(`${what} is required`);
  return value;
}

function announceTools(backend) {
  backend.pushEvent('marketplace.onTools', { tools: backend.state.marketplaceTools });
}

function needTool(state, id) {
  const tool = state.marketplaceTools.find((t) => t.id === id);
  if (!tool) throw new Error(`Tool not found: ${id}`);
  return tool;
}

export function initState(state) {
  state.skills = [];
  state.personas = [];
  state.marketplaceTools = [];
}

export function applyScript(backend, script) {
  if (Array.isArray(script.skills)) backend.state.skills = structuredClone(script.skills);
  if (Array.isArray(script.personas)) backend.state.personas = structuredClone(script.personas);
  if (Array.isArray(script.marketplaceTools)) backend.state.marketplaceTools = structuredClone(script.marketplaceTools);
}

export const handlers = {
  'skills.list': (backend) => skillList(backend.state),
  'skills.get': (backend, params) => {
    const skill = backend.state.skills.find((s) => s.dirName === params?.name);
    if (!skill) throw new Error(`Skill not found: ${params?.name}`);
    return { name: skill.dirName, content: skill.content ?? '' };
  },
  'skills.save': (backend, params) => {
    const dirName = needText(params?.name, 'name');
    const content = typeof params?.content === 'string' ? params.content : '';
    const meta = frontMatter(content);
    const existing = backend.state.skills.find((s) => s.dirName === dirName);
    if (existing?.builtin) throw new Error(`Built-in skill cannot be changed: ${dirName}`);
    const entry = { name: meta.name || dirName, dirName, description: meta.description ?? '', content };
    if (existing) Object.assign(existing, entry);
    else backend.state.skills.push(entry);
    return skillList(backend.state);
  },
  'skills.remove': (backend, params) => {
    backend.state.skills = backend.state.skills.filter((s) => s.dirName !== params?.name);
    return skillList(backend.state);
  },
  'personas.list': (backend) => personaList(backend.state),
  'personas.get': (backend, params) => {
    const persona = backend.state.personas.find((p) => p.id === params?.id);
    if (!persona) throw new Error(`Persona not found: ${params?.id}`);
    return { id: persona.id, content: persona.content ?? '' };
  },
  'personas.save': (backend, params) => {
    const record = params?.persona;
    const id = needText(record?.id, 'persona id');
    const content = typeof params?.content === 'string' ? params.content : '';
    const meta = frontMatter(content);
    const entry = {
      ...record,
      id,
      name: meta.name || record.name || id,
      description: meta.description ?? record.description ?? '',
      enabledSkills: Array.isArray(record.enabledSkills) ? record.enabledSkills : [],
      content,
    };
    const i = backend.state.personas.findIndex((p) => p.id === id);
    if (i >= 0) backend.state.personas[i] = entry;
    else backend.state.personas.push(entry);
    return personaList(backend.state);
  },
  'personas.remove': (backend, params) => {
    backend.state.personas = backend.state.personas.filter((p) => p.id !== params?.id);
    return personaList(backend.state);
  },
  'marketplace.list': (backend) => backend.state.marketplaceTools,
  'marketplace.refreshRegistry': (backend) => backend.state.marketplaceTools,
  'marketplace.install': (backend, params) => {
    const tool = needTool(backend.state, params?.toolId);
    backend.pushEvent('marketplace.onInstallProgress', { toolId: tool.id, message: 'Downloading...' });
    tool.installed = { status: 'installed', version: tool.version, enabled: true };
    announceTools(backend);
    return { success: true };
  },
  'marketplace.update': (backend, params) => {
    const tool = needTool(backend.state, params?.toolId);
    tool.installed = { ...(tool.installed ?? { enabled: true }), status: 'installed', version: tool.version };
    announceTools(backend);
    return { success: true };
  },
  'marketplace.uninstall': (backend, params) => {
    const tool = needTool(backend.state, params?.toolId);
    delete tool.installed;
    announceTools(backend);
    return { success: true };
  },
  'marketplace.toggle': (backend, params) => {
    const tool = needTool(backend.state, params?.toolId);
    if (tool.installed) tool.installed.enabled = params?.enabled !== false;
    announceTools(backend);
    return { success: true };
  },
};
