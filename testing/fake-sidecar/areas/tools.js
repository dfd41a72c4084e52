// Full tool output: script key toolContent {toolCallId: [tool items]}.
export function initState(state) {
  state.toolContent = new Map();
}

export function applyScript(backend, script) {
  for (const [id, content] of Object.entries(script.toolContent ?? {})) backend.state.toolContent.set(id, structuredClone(content));
}

export const handlers = {
  'chat.getToolContent': (backend, params) => {
    const content = backend.state.toolContent.get(params?.toolCallId);
    if (!content) throw new Error(`Tool content not found: ${params?.toolCallId}`);
    return { content };
  },
};
