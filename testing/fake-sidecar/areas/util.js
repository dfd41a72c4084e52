// Shared by the area modules (not an area itself: it exports no handlers).
export function needSession(state, params) {
  const id = params?.sessionId;
  const session = state.sessions.find((s) => s.sessionId === id);
  if (!session) throw new Error(`Session not found: ${id}`);
  return session;
}
