import { errorMessageOr } from '../../../lib/errorMessage'
import { getTransportMode, setTransportMode } from '../../../lib/transport'
import type { PairedSidecar } from '../pairing/pairedSidecarsFile'
import { asError, type RemoteSidecarDeps, type RemoteSidecarState } from '../remoteSidecarState'
import { DirectTransport } from './directTransport'
import { RelayTransport } from './relayTransport'
import type { RemoteTransport } from './remoteTransport'

export interface SwitcherParts {
  getMasterSecret: () => Promise<string>
  // Why the paired list cannot be read, shown while the local sidecar is in use.
  listReadError: () => string | null
  recordConnectionTime: (entry: PairedSidecar) => void
}

export type ConnectionSwitcher = ReturnType<typeof createConnectionSwitcher>

// Which backend the page talks to: the local sidecar over its own transport, or a paired one over
// an encrypted transport attached to the page's Bridge. A newer switch makes every older one's
// late news count for nothing.
export function createConnectionSwitcher(deps: RemoteSidecarDeps, state: RemoteSidecarState, parts: SwitcherParts) {
  const local = deps.localTransport
  const update = state.setState
  let current: { transport: RemoteTransport; unsubscribe: Array<() => void> } | null = null
  let generation = 0

  local.onStateChange((connection) => {
    if (getTransportMode() !== 'local') return
    update({
      mode: 'local',
      activeSidecar: null,
      connectionState: connection,
      error: connection === 'error' ? 'Local sidecar connection failed' : parts.listReadError(),
    })
  })

  function releaseRemote(): void {
    if (!current) return
    const { transport, unsubscribe } = current
    current = null
    for (const off of unsubscribe) off()
    deps.bridge.detach()
    transport.disconnect()
  }

  function connectLocal(clear: boolean): void {
    generation++
    releaseRemote()
    if (clear) deps.resetBackendScopedState()
    setTransportMode('local')
    update({ mode: 'local', activeSidecar: null, connectionState: local.getState(), error: parts.listReadError() })
    local.connect(true)
  }

  function makeTransport(entry: PairedSidecar, secret: string): RemoteTransport {
    if (entry.routeType === 'relay') {
      return new RelayTransport(
        {
          relayUrl: entry.relayUrl || entry.endpoint,
          remoteDeviceId: entry.sidecarDeviceId,
          remoteContentPubKey: entry.sidecarContentPubKey,
          masterSecretHex: secret,
        },
        deps.socket,
      )
    }
    return new DirectTransport({ endpoint: entry.endpoint, remoteContentPubKey: entry.sidecarContentPubKey, masterSecretHex: secret }, deps.socket)
  }

  async function connectRemote(entry: PairedSidecar, clear: boolean): Promise<void> {
    const gen = ++generation
    releaseRemote()
    local.disconnect()
    if (clear) deps.resetBackendScopedState()
    setTransportMode('remote')
    local.publishExternalState('connecting')
    update({ mode: 'remote', activeSidecar: entry, connectionState: 'connecting', error: null })
    const fail = (error: unknown): Error => {
      if (gen === generation) {
        releaseRemote()
        local.publishExternalState('error')
        update({ mode: 'remote', activeSidecar: entry, connectionState: 'error', error: errorMessageOr(error, 'Failed to prepare remote transport') })
      }
      return asError(error, 'Failed to prepare remote transport')
    }
    let transport: RemoteTransport
    try {
      transport = makeTransport(entry, await parts.getMasterSecret())
    } catch (error) {
      throw fail(error)
    }
    if (gen !== generation) {
      transport.disconnect()
      return
    }
    const offMessage = transport.onMessage((frame) => {
      if (gen === generation) deps.bridge.handleIncoming(frame)
    })
    const offState = transport.onStateChange((connection) => {
      if (gen !== generation) return
      if (connection === 'connected') {
        deps.bridge.attach((text) => {
          try {
            transport.send(JSON.parse(text))
          } catch (error) {
            deps.bridge.detach()
            throw error
          }
        })
        parts.recordConnectionTime(entry)
      } else {
        deps.bridge.detach()
        transport.clearQueue()
      }
      local.publishExternalState(connection)
      update({ mode: 'remote', activeSidecar: entry, connectionState: connection, error: connection === 'error' ? 'Remote sidecar connection failed' : null })
    })
    current = { transport, unsubscribe: [offMessage, offState] }
    try {
      await transport.connect()
    } catch (error) {
      // A stored key that is not a key: the entry cannot be used, and the snapshot says why.
      throw fail(error)
    }
  }

  return { connectLocal, connectRemote }
}
