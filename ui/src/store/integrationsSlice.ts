// Integrations and their lists: MCP servers, skills, personas, scheduled jobs, Feishu, Seedream,
// the phone relay and the marketplace.
import { rpcChannels } from '../lib/protocol/channels'
import { withKey } from './immutable'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'

export const MCP_TOAST_DURATION_MS = 12_000

export interface McpServer {
  name: string
  validationIssues?: Array<{ kind: string; field?: string; value?: string }>
  [key: string]: unknown
}

export interface IntegrationsState {
  mcp: { servers: McpServer[]; manifests: unknown[]; error?: string; progress: { name: string; message: string } | null }
  skills: { list: unknown[]; contentMap: Record<string, string> }
  personas: { list: unknown[]; contentMap: Record<string, string> }
  cron: unknown[]
  feishu: { configured: unknown; enabled: unknown; appId: unknown; wsConnected: unknown; wsError: unknown } | null
  seedream: { configured: unknown; enabled: unknown; maskedKey: unknown } | null
  relay: { status: Record<string, unknown>; pairedDevices: unknown[]; pairingInfo: unknown | null }
  marketplace: { tools: unknown[]; installing: Record<string, string> }
}

export function initialIntegrationsState(): IntegrationsState {
  return {
    mcp: { servers: [], manifests: [], error: undefined, progress: null },
    skills: { list: [], contentMap: {} },
    personas: { list: [], contentMap: {} },
    cron: [],
    feishu: null,
    seedream: null,
    relay: { status: { connected: false }, pairedDevices: [], pairingInfo: null },
    marketplace: { tools: [], installing: {} },
  }
}

export interface IntegrationHelpers {
  // Once per connection: which MCP servers have problems in their settings.
  showMcpValidationToast(servers: McpServer[]): void
  forgetBackend(): void
}

export type IntegrationActions = ReturnType<typeof createIntegrationsSlice>['actions']

export function createIntegrationsSlice(core: SliceCore) {
  const set = core.set
  let mcpToastShown = false

  const helpers: IntegrationHelpers = {
    showMcpValidationToast(servers) {
      const { t, toast } = core.deps
      if (mcpToastShown) return
      const invalid = (servers ?? []).filter((s) => Array.isArray(s?.validationIssues) && s.validationIssues.length > 0)
      if (invalid.length === 0) return
      mcpToastShown = true
      toast.warning(t('integrations.mcp.validation.toastTitle', { count: invalid.length, names: invalid.map((s) => s.name).join(', ') }), {
        duration: MCP_TOAST_DURATION_MS,
        action: { label: t('integrations.mcp.validation.toastAction'), onClick: () => core.deps.openSettings('integrations') },
      })
    },
    forgetBackend() {
      mcpToastShown = false
    },
  }

  const actions = {
    updateSkills(list: unknown[]) {
      set((state) => ({ ...state, skills: { ...state.skills, list } }))
    },
    updateSkillContent(name: string, text: string) {
      set((state) => ({ ...state, skills: { ...state.skills, contentMap: withKey(state.skills.contentMap, name, text) } }))
    },
    updatePersonas(list: unknown[]) {
      set((state) => ({ ...state, personas: { ...state.personas, list } }))
    },
    updatePersonaContent(id: string, text: string) {
      set((state) => ({
        ...state,
        personas: { ...state.personas, contentMap: withKey(state.personas.contentMap, id, text) },
      }))
    },
    updateCronJobs(list: unknown[]) {
      set((state) => ({ ...state, cron: list }))
    },
    updateMcpServers(servers: McpServer[]) {
      set((state) => ({ ...state, mcp: { ...state.mcp, servers, error: undefined, progress: null } }))
    },
    updateMcpManifests(manifests: unknown[]) {
      set((state) => ({ ...state, mcp: { ...state.mcp, manifests } }))
    },
    updateFeishu(status: IntegrationsState['feishu']) {
      set((state) => ({ ...state, feishu: status }))
    },
    updateSeedream(status: IntegrationsState['seedream']) {
      set((state) => ({ ...state, seedream: status }))
    },
    updateRelayPairing(pairingInfo: unknown | null) {
      set((state) => ({ ...state, relay: { ...state.relay, pairingInfo } }))
    },
    updateRelayStatus(status: Record<string, unknown>) {
      set((state) => ({ ...state, relay: { ...state.relay, status } }))
    },
    updateRelayDevices(pairedDevices: unknown[]) {
      set((state) => ({ ...state, relay: { ...state.relay, pairedDevices } }))
    },

    setMarketplaceTools(tools: unknown[]) {
      set((state) => ({ ...state, marketplace: { ...state.marketplace, tools } }))
    },
  }

  function listen(store: StoreCore): void {
    const { bridge } = core.deps
    const on = eventsOf(store)
    const ch = rpcChannels

    on(ch.mcp.onServers, ({ servers }) => actions.updateMcpServers(servers))
    on(ch.mcp.onError, ({ message }) => set((s) => ({ ...s, mcp: { ...s.mcp, error: message, progress: null } })))
    on(ch.mcp.onProgress, ({ name, message }) => set((s) => ({ ...s, mcp: { ...s.mcp, progress: { name: name ?? '', message: message ?? '' } } })))
    on(ch.relay.onStatus, (status) => actions.updateRelayStatus(status))
    on(ch.relay.onDevices, ({ devices }) => actions.updateRelayDevices(devices))
    bridge.on<unknown>(ch.relay.onDevicePaired, (device) => set((s) => ({ ...s, relay: { ...s.relay, pairedDevices: [...s.relay.pairedDevices, device] } })))
    on(ch.feishu.onStatus, (d) =>
      actions.updateFeishu({ configured: d.configured, enabled: d.enabled, appId: d.appId, wsConnected: d.wsConnected, wsError: d.wsError }),
    )
    on(ch.seedream.onStatus, (d) => actions.updateSeedream({ configured: d.configured, enabled: d.enabled, maskedKey: d.maskedKey }))
    on(ch.marketplace.onTools, ({ tools }) => actions.setMarketplaceTools(tools))
    on(ch.marketplace.onInstallProgress, ({ toolId, message }) => {
      if (!toolId) return
      set((s) => ({ ...s, marketplace: { ...s.marketplace, installing: withKey(s.marketplace.installing, toolId, message ?? '') } }))
    })
  }

  return { actions, helpers, listen }
}
