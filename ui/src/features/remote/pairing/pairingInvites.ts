import type { RemoteSidecarInvite, RemoteSidecarState } from '../remoteSidecarState'

// An invite that arrived (a pairing link opened) waits here until the user takes it up or drops it.
export function createInviteQueue(state: RemoteSidecarState) {
  let inviteCounter = 0

  function queueRemoteSidecarInvite(input: string): RemoteSidecarInvite {
    const invite: RemoteSidecarInvite = { id: ++inviteCounter, input, receivedAt: new Date().toISOString() }
    state.setState({ pendingInvite: invite, error: null })
    return invite
  }

  function clearPendingRemoteSidecarInvite(id?: number): void {
    const pending = state.getState().pendingInvite
    if (!pending) return
    if (id !== undefined && pending.id !== id) return
    state.setState({ pendingInvite: null })
  }

  return { queueRemoteSidecarInvite, clearPendingRemoteSidecarInvite }
}
