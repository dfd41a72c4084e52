// Team creation and session controls in the chat window. Script key: `configOptions` (what
// modes.setConfigOption changes and pushes back).
import { newSession } from '../defaults.js';
import { needSession } from './util.js';

const listUpdated = (backend) => backend.pushEvent('session.onListUpdated', { sessions: backend.state.sessions });

export function initState(state) {
  state.chatWindow = { configOptions: [], channelCounter: 0 };
}

export function applyScript(backend, script) {
  const c = backend.state.chatWindow;
  for (const key of ['configOptions']) {
    if (script[key] !== undefined) c[key] = structuredClone(script[key]);
  }
}

export const handlers = {
  'team.createChannel': (backend, params) => {
    const state = backend.state;
    state.chatWindow.channelCounter += 1;
    const channelId = `chan_${state.chatWindow.channelCounter}`;
    const lead = newSession(state, { cwd: params.workspace, agentType: params.leadAgentType, personaId: params.leadPersonaId });
    Object.assign(lead, { kind: 'channel', channelId, channelName: String(params.name ?? ''), title: String(params.name ?? ''), memberCount: 1 });
    state.sessions.unshift(lead);
    state.messages.set(lead.sessionId, []);
    const channel = { channelId, name: lead.channelName, workspace: params.workspace, maxAgents: params.maxAgents, status: 'active' };
    // The team area answers for the channel from now on (history, snapshot, members).
    state.teamChannels?.set(channelId, {
      channel, members: [{ slotId: `lead-${channelId}`, sessionId: lead.sessionId, agentName: 'Lead', agentType: lead.agentType, role: 'lead', personaId: lead.personaId ?? null, removedAt: null }],
      closedMembers: [], tasks: [], memberStatuses: {}, messages: [],
    });
    backend.pushEvent('team.onCreated', { channel });
    listUpdated(backend);
    return { channel, lead: { sessionId: lead.sessionId, agentType: lead.agentType } };
  },
  'modes.setMode': (backend, params) => {
    needSession(backend.state, params);
    backend.pushEvent('modes.onModeChanged', { sessionId: params.sessionId, modeId: params.modeId });
    return null;
  },
  'modes.setModel': (backend, params) => {
    needSession(backend.state, params);
    backend.pushEvent('modes.onModelChanged', { sessionId: params.sessionId, modelId: params.modelId });
    return null;
  },
  'modes.setConfigOption': (backend, params) => {
    needSession(backend.state, params);
    const options = backend.state.chatWindow.configOptions.map((o) => (o.id === params.optionId ? { ...o, value: params.value } : o));
    backend.state.chatWindow.configOptions = options;
    backend.pushEvent('modes.onConfigOptionsAvailable', { sessionId: params.sessionId, configOptions: structuredClone(options) });
    return null;
  },
};
