// Chat turns: chat.send streams the scripted agent's answer (see TestBackend.agentTurn).
export const handlers = {
  'chat.send': (backend, params, conn) => backend.agentTurn(params, conn),
  'chat.cancel': (backend, params) => { backend.stopTurn(params?.sessionId); return null; },
  'chat.forceStop': (backend, params) => { backend.stopTurn(params?.sessionId); return null; },
};
