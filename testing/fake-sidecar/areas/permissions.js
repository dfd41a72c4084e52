// Permission answers: recorded in order; a scripted turn waiting on the request goes on.
export function initState(state) {
  state.permissionResponses = [];
  state.permissionWaiters = new Map();
}

export const handlers = {
  'permissions.respond': (backend, params) => {
    const state = backend.state;
    const requestId = String(params?.requestId ?? '');
    state.permissionResponses.push({ requestId, optionId: params?.optionId });
    const resume = state.permissionWaiters.get(requestId);
    state.permissionWaiters.delete(requestId);
    resume?.();
    return null;
  },
};
