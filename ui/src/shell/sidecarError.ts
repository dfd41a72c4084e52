// The shell's event for a sidecar that failed to start or keeps crashing. Read by the page's entry
// (before the store exists) and by the store, so both judge a payload the same way.
export const SIDECAR_ERROR_EVENT = 'sidecar:error'

export interface SidecarErrorPayload {
  kind?: string
  fatal: boolean
}

// Anything the shell might send, in a shape the page can rely on: a fatal error only when it says so.
export function readSidecarError(payload: unknown): SidecarErrorPayload {
  const p = (typeof payload === 'object' && payload !== null ? payload : {}) as { kind?: unknown; fatal?: unknown }
  return { ...(typeof p.kind === 'string' ? { kind: p.kind } : {}), fatal: p.fatal === true }
}
