// Permission requests of the agents waiting for the user's answer.
import { rpcChannels } from '../lib/protocol/channels'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'
import type { PermissionRequest } from './storeTypes'

export type PermissionActions = ReturnType<typeof permissionActions>

export function permissionActions(core: SliceCore) {
  const set = core.set

  return {
    dismissPermission(requestId: string) {
      set((state) => ({ ...state, permissions: state.permissions.filter((p) => p.requestId !== requestId) }))
    },
  }
}

export function subscribePermissions(core: StoreCore): void {
  const { bridge } = core.deps
  const set = core.set
  const actions = core.actions
  const on = eventsOf(core)
  const ch = rpcChannels

  on(ch.permissions.onSnapshot, ({ requests }) => set((s) => ({ ...s, permissions: Array.isArray(requests) ? requests : [] })))
  bridge.on<PermissionRequest | null>(ch.permissions.onRequest, (request) => {
    // A deleted session's late prompt has nobody left to answer it.
    if (!request || core.deletedSessionIds.has(request.sessionId)) return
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
