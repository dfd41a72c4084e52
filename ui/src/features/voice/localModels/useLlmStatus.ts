import { useCallback, useEffect, useRef, useState } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { useRemoteSidecarState } from '../../remote'

export type ServerState = 'stopped' | 'starting' | 'ready' | 'error'

export interface LlmStatus {
  modelDownloaded?: boolean
  binaryInstalled?: boolean
  serverState?: ServerState
  serverError?: string
  modelId?: string
  capabilities?: { localLlm?: { available?: boolean; reason?: string } }
}

const asStatus = (value: unknown): LlmStatus | null => (value && typeof value === 'object' && !Array.isArray(value) ? (value as LlmStatus) : null)

// While the page works against a remote backend, the local model features need that backend to
// report them as available.
export function llmBlockedText(remote: boolean, status: LlmStatus | null, checking: string): string | null {
  if (!remote) return null
  const local = status?.capabilities?.localLlm
  if (local?.available === true) return null
  return typeof local?.reason === 'string' && local.reason !== '' ? local.reason : checking
}

// Whether the page works against a remote backend, and a key that changes with the backend.
export function useBackendIdentity(): { remote: boolean; key: string } {
  const snapshot = useRemoteSidecarState()
  const remote = snapshot.mode === 'remote'
  return { remote, key: `${snapshot.mode}|${snapshot.activeSidecar?.id ?? 'local'}|${snapshot.connectionState}` }
}

// The local language model's status: asked when the caller mounts and whenever the backend
// changes (an older answer is dropped), replaced by every status event.
export function useLlmStatus(identityKey: string) {
  const [status, setStatus] = useState<LlmStatus | null>(null)
  const request = useRef(0)
  // Another backend: nothing is known of it until its answer arrives.
  const [statusOf, setStatusOf] = useState(identityKey)
  if (statusOf !== identityKey) {
    setStatusOf(identityKey)
    setStatus(null)
  }

  const refresh = useCallback((): Promise<void> => {
    const mine = ++request.current
    return bridge.invoke(rpcChannels.llm.status).then(
      (answer) => {
        if (mine === request.current) setStatus(asStatus(answer))
      },
      (error: unknown) => console.warn('[llm] status failed:', error),
    )
  }, [])

  useEffect(() => bridge.on(rpcChannels.llm.onStatus, (data) => setStatus(asStatus(data))), [])

  useEffect(() => {
    void refresh()
  }, [identityKey, refresh])

  return { status, setStatus, refresh }
}
