// Sessions and tabs: each change pushes session.onListUpdated (and session.onDeleted).
import { newSession } from '../defaults.js';
import { needSession } from './util.js';

const listUpdated = (backend) => backend.pushEvent('session.onListUpdated', { sessions: backend.state.sessions });

export const handlers = {
  'session.create': (backend, params) => {
    const state = backend.state;
    const key = params.clientCreateId;
    if (key && state.createdByClientId.has(key)) return state.createdByClientId.get(key);
    const session = newSession(state, params);
    state.sessions.unshift(session);
    state.messages.set(session.sessionId, []);
    if (key) state.createdByClientId.set(key, session);
    listUpdated(backend);
    return session;
  },
  'session.list': (backend) => backend.state.sessions,
  'session.switch': (backend, params) => { needSession(backend.state, params); return null; },
  'session.history': (backend, params) => {
    needSession(backend.state, params);
    let list = backend.state.messages.get(params.sessionId) ?? [];
    if (typeof params.before === 'number') list = list.filter((m) => m.timestamp < params.before);
    const limit = typeof params.limit === 'number' ? params.limit : 50;
    const page = list.slice(Math.max(0, list.length - limit));
    return { messages: page, hasMore: page.length < list.length };
  },
  'session.reload': (backend, params) => {
    needSession(backend.state, params);
    return { history: backend.state.messages.get(params.sessionId) ?? [], hasMore: false };
  },
  'session.delete': (backend, params) => {
    const state = backend.state;
    needSession(state, params);
    state.sessions = state.sessions.filter((s) => s.sessionId !== params.sessionId);
    state.messages.delete(params.sessionId);
    backend.pushEvent('session.onDeleted', { sessionId: params.sessionId });
    listUpdated(backend);
    return null;
  },
  'session.rename': (backend, params) => {
    const session = needSession(backend.state, params);
    session.title = String(params.title ?? '');
    listUpdated(backend);
    return null;
  },
  'session.recentProjects': (backend) => backend.state.recentProjects,
  'session.close': () => null,
  'session.setPersona': () => null,
  'session.continueFromLostContext': () => null,
  'tabs.report': (backend, params) => {
    backend.state.tabs.set(params.cwd, params.sessionIds ?? []);
    return null;
  },
};
