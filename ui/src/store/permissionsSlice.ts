// Permission requests of the agents waiting for the user's answer.
import { rpcChannels } from '../lib/protocol/channels'
import type { PermissionRequestData } from '../lib/protocol/schemas'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'
import type { AppState } from './storeTypes'

export type PermissionRequest = PermissionRequestData

export interface PermissionsState {
  permissions: PermissionRequest[]
}

export function initialPermissionsState(): PermissionsState {
  return { permissions: [] }
}

// The state without the session's requests (the same state when it has none).
export function withoutSessionPermissions(state: AppState, sessionId: string): AppState {
  if (!state.permissions.some((p) => p.sessionId === sessionId)) return state
  return { ...state, permissions: state.permissions.filter((p) => p.sessionId !== sessionId) }
}

export type PermissionActions = ReturnType<typeof createPermissionsSlice>['actions']

export function createPermissionsSlice(core: SliceCore) {
  const set = core.set

  const actions = {
    dismissPermission(requestId: string): void {
      set((state) => ({ ...state, permissions: state.permissions.filter((p) => p.requestId !== requestId) }))
    },
  }

  function listen(store: StoreCore): void {
    const { bridge } = core.deps
    const on = eventsOf(store)
    const ch = rpcChannels

    on(ch.permissions.onSnapshot, ({ requests }) => set((s) => ({ ...s, permissions: Array.isArray(requests) ? requests : [] })))
    bridge.on<PermissionRequest | null>(ch.permissions.onRequest, (request) => {
      // A deleted session's late prompt has nobody left to answer it.
      if (!request || core.slices.sessionList.isDeleted(request.sessionId)) return
      // A repeated request id replaces the old entry (a re-sent prompt must not show twice).
      set((s) => {
        const index = request.requestId ? s.permissions.findIndex((p) => p.requestId === request.requestId) : -1
        if (index < 0) return { ...s, permissions: [...s.permissions, request] }
        const permissions = s.permissions.slice()
        permissions[index] = request
        return { ...s, permissions }
      })
    })
    on(ch.permissions.onDismissed, ({ requestId }) => {
      if (requestId) actions.dismissPermission(requestId)
    })
  }

  return { actions, listen }
}
