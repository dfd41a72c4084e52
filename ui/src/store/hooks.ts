import { useMemo } from 'react'
import { bridge } from '../lib/protocol/bridge'
import { useStore } from '../lib/store'
import { rpcChannels } from '../lib/protocol/channels'
import { localTransport, type TransportState } from '../lib/transport/localTransport'
import { reconnectRemoteBackend } from '../lib/transport/transportMode'
import { appStore } from './appStore'
import { defaultAgentStatus } from './agentStatus'
import type { SessionsSlice } from './sessionListSlice'
import type { AppState } from './storeTypes'

export const RESTART_AFTER_RECONNECT_MS = 250

// Selectors must return stored objects (or shared constants) so unchanged readers do not render.
export function useAppStore<T>(selector: (state: AppState) => T): T {
  return useStore(appStore, selector)
}

const transportStore = {
  getState: () => localTransport.getState(),
  subscribe: (listener: () => void) => localTransport.onStateChange(() => listener()),
}

export function useTransportState(): TransportState {
  return useStore(transportStore)
}

export function reconnectTransport(): void {
  // With a remote sidecar in use the local transport ignores connects: reconnect the remote one.
  if (reconnectRemoteBackend()) return
  localTransport.resume()
  localTransport.connect(true)
}

export function restartAgent(): void {
  bridge.invoke(rpcChannels.config.restartAgent).catch((error) => console.error('Failed to restart agent:', error))
}

// One restart waits for the connection at most, however often the user asks while it is down.
let restartQueued = false

export function reconnectAndRestart(): void {
  // With a remote sidecar in use the local transport ignores connects: reconnect the remote one.
  if (!reconnectRemoteBackend()) {
    localTransport.resume()
    localTransport.connect(true)
  }
  if (restartQueued) return
  restartQueued = true
  const stop = localTransport.onStateChange((state) => {
    if (state !== 'connected') return
    stop()
    setTimeout(() => {
      restartQueued = false
      bridge.invoke(rpcChannels.config.restartAgent).catch((error) => console.error('Failed to restart agent after reconnect:', error))
    }, RESTART_AFTER_RECONNECT_MS)
  })
}

const selectConnection = (s: AppState) => s.connection
const selectAgentStatuses = (s: AppState) => s.agentStatuses
const selectSessions = (s: AppState) => s.sessions

function loginAgent(methodId: string, agentType: string) {
  appStore.actions.setLoginInitiated()
  bridge.invoke(rpcChannels.config.loginAgent, { methodId, agentType }).catch((error) => console.error('Failed to login agent:', error))
}

function loginAgentFallback(agentType: string) {
  appStore.actions.setLoginInitiated()
  bridge.invoke(rpcChannels.config.loginAgentFallback, { agentType }).catch((error) => console.error('Failed to invoke fallback login:', error))
}

function cancelLogin() {
  appStore.actions.resetLoginStatus()
  bridge.invoke(rpcChannels.config.cancelLogin).catch((error) => console.error('Failed to cancel login:', error))
}

const connectionOperations = {
  restartAgent,
  reconnectAndRestart,
  loginAgent,
  loginAgentFallback,
  cancelLogin,
  clearError: () => appStore.actions.clearError(),
}

export function useConnection() {
  const c = useAppStore(selectConnection)
  return useMemo(
    () => ({
      status: c.status,
      error: c.error,
      statusMessage: c.statusMessage,
      loginStatus: c.loginStatus,
      loginError: c.loginError,
      ...connectionOperations,
    }),
    [c],
  )
}

const agentOperationsCache = new Map<string, ReturnType<typeof makeAgentOperations>>()

function makeAgentOperations(agentType: string) {
  return {
    // Without a method id the backend picks its usual sign-in.
    loginAgent(methodId?: string) {
      appStore.actions.setLoginInitiated(agentType)
      bridge.invoke(rpcChannels.config.loginAgent, { methodId, agentType }).catch((error) => console.error(`Failed to login ${agentType}:`, error))
    },
    loginAgentFallback() {
      appStore.actions.setLoginInitiated(agentType)
      bridge
        .invoke(rpcChannels.config.loginAgentFallback, { agentType })
        .catch((error) => console.error(`Failed to invoke ${agentType} fallback login:`, error))
    },
    cancelLogin() {
      appStore.actions.resetLoginStatus(agentType)
      bridge.invoke(rpcChannels.config.cancelLogin, { agentType }).catch((error) => console.error(`Failed to cancel ${agentType} login:`, error))
    },
    restartAgent,
    clearError: () => appStore.actions.clearError(),
  }
}

export function agentOperations(agentType: string) {
  let ops = agentOperationsCache.get(agentType)
  if (!ops) {
    ops = makeAgentOperations(agentType)
    agentOperationsCache.set(agentType, ops)
  }
  return ops
}

export function useAgentStatus(agentType: string) {
  const statuses = useAppStore(selectAgentStatuses)
  const record = statuses[agentType] ?? defaultAgentStatus
  return useMemo(
    () => ({
      status: record.status,
      error: record.error,
      statusMessage: record.statusMessage,
      loginStatus: record.loginStatus,
      loginError: record.loginError,
      loginRequired: record.loginRequired,
      ...agentOperations(agentType),
    }),
    [record, agentType],
  )
}

// ---- session operations

export function deleteSession(sessionId: string): void {
  bridge.invoke(rpcChannels.session.delete, { sessionId }).catch((error) => console.error('Failed to delete session:', error))
}

export function renameSession(sessionId: string, title: string): void {
  appStore.actions.renameSession(sessionId, title)
  bridge.invoke(rpcChannels.session.rename, { sessionId, title }).catch((error) => console.error('Failed to rename session:', error))
}

export function requestRecentProjects(): void {
  bridge.invoke<string[]>(rpcChannels.session.recentProjects).then(
    (list) => appStore.actions.updateRecentProjects(list),
    (error) => console.warn('[sessions] Failed to fetch recent projects:', error),
  )
}

export function setSessionMode(sessionId: string, modeId: string): void {
  bridge.invoke(rpcChannels.modes.setMode, { sessionId, modeId }).catch((error) => console.error('Failed to set mode:', error))
}

export function setSessionModel(sessionId: string, modelId: string): void {
  bridge.invoke(rpcChannels.modes.setModel, { sessionId, modelId }).catch((error) => console.error('Failed to set model:', error))
}

export function setSessionConfigOption(sessionId: string, optionId: string, value: unknown): void {
  bridge.invoke(rpcChannels.modes.setConfigOption, { sessionId, optionId, value }).catch((error) => console.error('Failed to set config option:', error))
}

export function setAgentDefaultConfigOption(agentType: string, optionId: string, value: unknown): void {
  bridge
    .invoke(rpcChannels.config.setDefaultConfigOption, { agentType, optionId, value })
    .catch((error) => console.error('Failed to set default config option:', error))
}

export function defaultAgentTypeFor(sessions: SessionsSlice, config: AppState['config']): string {
  const active = sessions.activeSessionId ? sessions.list.find((s) => s.sessionId === sessions.activeSessionId) : undefined
  if (active?.agentType) return active.agentType
  const enabled = config?.enabledAgents
  if (Array.isArray(enabled) && typeof enabled[0] === 'string') return enabled[0]
  return 'claude'
}

export function useSessionMeta(sessionId: string | null | undefined) {
  const sessions = useAppStore(selectSessions)
  return useMemo(() => {
    if (!sessionId) {
      return { modes: undefined, models: undefined, configOptions: undefined, initState: undefined, initError: undefined, initErrorReason: undefined }
    }
    const init = sessions.initStates[sessionId]
    return {
      modes: sessions.modes[sessionId],
      models: sessions.models[sessionId],
      configOptions: sessions.configOptions[sessionId],
      initState: init?.state,
      initError: init?.error,
      initErrorReason: init?.errorReason,
    }
  }, [sessions, sessionId])
}

export function useSessions() {
  const sessions = useAppStore(selectSessions)
  return useMemo(() => {
    const active = sessions.activeSessionId || null
    const init = active ? sessions.initStates[active] : undefined
    const ifActive = (run: (sessionId: string) => void) => {
      const id = appStore.getState().sessions.activeSessionId
      if (id) run(id)
    }
    return {
      sessions: sessions.list,
      activeSessionId: sessions.activeSessionId,
      recentProjects: sessions.recentProjects,
      currentModes: active ? sessions.modes[active] : undefined,
      currentModels: active ? sessions.models[active] : undefined,
      currentConfigOptions: active ? sessions.configOptions[active] : undefined,
      currentSlashCommands: active ? sessions.slashCommands[active] : undefined,
      currentInitState: init?.state,
      currentInitError: init?.error,
      currentInitErrorReason: init?.errorReason,
      deleteSession,
      renameSession,
      requestRecentProjects,
      setMode: (modeId: string) => ifActive((id) => setSessionMode(id, modeId)),
      setModel: (modelId: string) => ifActive((id) => setSessionModel(id, modelId)),
      setConfigOption: (optionId: string, value: unknown) => ifActive((id) => setSessionConfigOption(id, optionId, value)),
      setDefaultConfigOption: (optionId: string, value: unknown) => {
        const snapshot = appStore.getState()
        setAgentDefaultConfigOption(defaultAgentTypeFor(snapshot.sessions, snapshot.config), optionId, value)
      },
    }
  }, [sessions])
}
