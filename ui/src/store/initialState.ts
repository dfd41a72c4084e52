// The state of a fresh page, and of the page after the backend changes.
import { initialChannelsSlice } from './channelSlice'
import type { ChatMessage } from './messageTypes'
import { defaultAgentStatus, type AppState, type SessionsSlice } from './storeTypes'

export const EMPTY_MESSAGES: ChatMessage[] = Object.freeze([]) as unknown as ChatMessage[]

function emptySet(): ReadonlySet<string> {
  return new Set<string>()
}

function initialSessions(activeSessionId: string | null): SessionsSlice {
  return {
    list: [],
    activeSessionId,
    modes: {},
    models: {},
    configOptions: {},
    initStates: {},
    slashCommands: {},
    recentProjects: [],
    processingSessions: emptySet(),
    loadingSessions: emptySet(),
    timeoutWarningSessions: emptySet(),
    unreadSessions: emptySet(),
    usage: {},
    currentUsage: null,
  }
}

export function initialAppState(activeSessionId: string | null, sidebarCollapsed: boolean): AppState {
  return {
    connection: { ...defaultAgentStatus },
    agentStatuses: {},
    sessions: initialSessions(activeSessionId),
    channels: initialChannelsSlice(),
    messages: {},
    hasMoreHistory: {},
    loadingOlderHistory: emptySet(),
    permissions: [],
    config: null,
    mcp: { servers: [], manifests: [], error: undefined, progress: null },
    skills: { list: [], contentMap: {} },
    personas: { list: [], contentMap: {} },
    cron: [],
    feishu: null,
    seedream: null,
    relay: { status: { connected: false }, pairedDevices: [], pairingInfo: null },
    marketplace: { tools: [], installing: {} },
    ui: { sidebarCollapsed, tabsCorruptionBanner: null, localSidecarError: null },
    quota: { byBackend: {} },
  }
}
