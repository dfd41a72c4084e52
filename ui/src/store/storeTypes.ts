import type { ChannelsSlice } from './channelSlice'
import type { ChatMessage } from './messageTypes'

export interface AgentStatus {
  status: string
  error?: string
  statusMessage: string
  loginStatus: string
  loginError?: string
  loginRequired?: { message: string; authContext?: unknown }
}

export const defaultAgentStatus: AgentStatus = Object.freeze({
  status: 'connecting',
  error: undefined,
  statusMessage: '',
  loginStatus: 'idle',
  loginError: undefined,
})

export interface SessionInitState {
  state: string
  error?: string
  errorReason?: string
}

export interface SessionUsage {
  used: number
  size: number
}

export interface SessionListItem {
  sessionId: string
  cwd?: string
  agentType?: string
  title?: string
  modes?: unknown
  models?: unknown
  configOptions?: unknown[] | null
  initState?: string
  initError?: string
  initErrorReason?: string
  lastUsage?: SessionUsage
  [key: string]: unknown
}

export interface ModesRecord {
  currentModeId?: string
  [key: string]: unknown
}

export interface ModelsRecord {
  currentModelId?: string
  [key: string]: unknown
}

export interface SessionsSlice {
  list: SessionListItem[]
  activeSessionId: string | null
  modes: Record<string, ModesRecord>
  models: Record<string, ModelsRecord>
  configOptions: Record<string, unknown[]>
  initStates: Record<string, SessionInitState>
  slashCommands: Record<string, unknown[]>
  recentProjects: string[]
  processingSessions: ReadonlySet<string>
  loadingSessions: ReadonlySet<string>
  timeoutWarningSessions: ReadonlySet<string>
  unreadSessions: ReadonlySet<string>
  usage: Record<string, SessionUsage>
  currentUsage: SessionUsage | null
}

export interface PermissionRequest {
  requestId: string
  sessionId: string
  [key: string]: unknown
}

export interface McpServer {
  name: string
  validationIssues?: Array<{ kind: string; field?: string; value?: string }>
  [key: string]: unknown
}

export interface AppState {
  connection: AgentStatus
  agentStatuses: Record<string, AgentStatus>
  sessions: SessionsSlice
  channels: ChannelsSlice
  messages: Record<string, ChatMessage[]>
  hasMoreHistory: Record<string, boolean>
  loadingOlderHistory: ReadonlySet<string>
  permissions: PermissionRequest[]
  config: Record<string, unknown> | null
  mcp: { servers: McpServer[]; manifests: unknown[]; error?: string; progress: { name: string; message: string } | null }
  skills: { list: unknown[]; contentMap: Record<string, string> }
  personas: { list: unknown[]; contentMap: Record<string, string> }
  cron: unknown[]
  feishu: { configured: unknown; enabled: unknown; appId: unknown; wsConnected: unknown; wsError: unknown } | null
  seedream: { configured: unknown; enabled: unknown; maskedKey: unknown } | null
  relay: { status: Record<string, unknown>; pairedDevices: unknown[]; pairingInfo: unknown | null }
  marketplace: { tools: unknown[]; installing: Record<string, string> }
  // localSidecarError: why the local sidecar gave up, kept apart from the connection while a
  // remote backend is the one in use.
  ui: { sidebarCollapsed: boolean; tabsCorruptionBanner: { backupPath?: string; error?: string } | null; localSidecarError: string | null }
  quota: { byBackend: Record<string, unknown> }
}

export interface Attachment {
  id: string
  name: string
  source: { type: string; mediaType?: string; data?: string }
}
