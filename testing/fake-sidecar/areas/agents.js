// Agent sign-in and the OpenCode page: sign-ins that the backend would run in a browser finish at
// once with config.onLoginStarted then config.onLoginSuccess; OpenCode's sign-in asks for a code
// through config.onOpenCodeLoginPrompt. Script keys: agents: {loginFails: "text", testAnswers:
// {providerId: answer}}. The OpenCode codes sent are kept in state.agents.codes.
export function initState(state) {
  state.agents = { loginFails: null, testAnswers: {}, codes: [], opencodeOAuth: false, opencodeLogin: false };
}

export function applyScript(backend, script) {
  if (script.agents) backend.state.agents = { ...backend.state.agents, ...structuredClone(script.agents) };
}

export function stateView(state) {
  return { opencodeCodes: state.agents.codes };
}

function opencodeKeys(state) {
  const keys = state.config.apiKeys?.opencode;
  return keys && typeof keys === 'object' ? Object.values(keys).filter((k) => typeof k === 'string' && k) : [];
}

export const handlers = {
  'config.loginAgent': (backend, params) => {
    const agent = typeof params.agentType === 'string' ? params.agentType : 'claude';
    const a = backend.state.agents;
    backend.pushEvent('config.onLoginStarted', { agent });
    if (agent === 'opencode') {
      a.opencodeLogin = true;
      backend.pushEvent('config.onOpenCodeLoginPrompt', { url: 'https://opencode.invalid/auth/device?code=TEST-1234' });
    } else if (a.loginFails) {
      backend.pushEvent('config.onLoginFailed', { agent, error: a.loginFails });
    } else {
      backend.pushEvent('config.onLoginSuccess', { agent });
    }
    return null;
  },
  'config.loginAgentFallback': (backend, params) => handlers['config.loginAgent'](backend, params),
  'config.cancelLogin': (backend, params) => {
    backend.state.agents.opencodeLogin = false;
    backend.pushEvent('config.onLoginCancelled', { agent: params.agentType });
    return null;
  },
  'config.restartAgent': (backend) => {
    for (const agent of backend.state.config.enabledAgents ?? []) backend.pushEvent('config.onStatus', { agent, state: 'ready' });
    return null;
  },
  'config.getOpenCodeAuthState': (backend) => ({
    hasOAuth: backend.state.agents.opencodeOAuth,
    hasAnyProviderKey: opencodeKeys(backend.state).length > 0,
    isLoginInProgress: backend.state.agents.opencodeLogin,
  }),
  'config.sendOpenCodeAuthCode': (backend, params) => {
    const a = backend.state.agents;
    if (typeof params.code !== 'string' || !params.code) throw new Error('code must be a text');
    a.codes.push(params.code);
    a.opencodeLogin = false;
    if (params.code.startsWith('bad')) backend.pushEvent('config.onOpenCodeNeedsAuth', { reason: 'invalid_key' });
    else {
      a.opencodeOAuth = true;
      backend.pushEvent('config.onLoginSuccess', { agent: 'opencode' });
    }
    return null;
  },
  'config.testOpenCodeProvider': (backend, params) => {
    const scripted = backend.state.agents.testAnswers[params.providerId];
    if (scripted) return scripted;
    if (typeof params.apiKey !== 'string' || !params.apiKey.startsWith('sk-')) return { ok: false, message: 'invalid_key', status: 401 };
    return { ok: true, message: '', status: 200 };
  },
};
