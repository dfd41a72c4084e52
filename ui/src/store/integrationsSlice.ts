// Integrations and their lists: MCP servers, skills, personas, scheduled jobs, Feishu, Seedream,
// the phone relay and the marketplace.
import { rpcChannels } from '../lib/protocol/channels'
import { withKey } from './immutable'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'
import type { AppState, McpServer } from './storeTypes'

export const MCP_TOAST_DURATION_MS = 12_000

// Once per connection: which MCP servers have problems in their settings.
export function showMcpValidationToast(core: StoreCore, servers: McpServer[]): void {
  const { t, toast } = core.deps
  if (core.mcpToastShown) return
  const invalid = (servers ?? []).filter((s) => Array.isArray(s?.validationIssues) && s.validationIssues.length > 0)
  if (invalid.length === 0) return
  core.mcpToastShown = true
  toast.warning(t('integrations.mcp.validation.toastTitle', { count: invalid.length, names: invalid.map((s) => s.name).join(', ') }), {
    duration: MCP_TOAST_DURATION_MS,
    action: { label: t('integrations.mcp.validation.toastAction'), onClick: () => core.deps.openSettings('integrations') },
  })
}

export type IntegrationActions = ReturnType<typeof integrationActions>

export function integrationActions(core: SliceCore) {
  const set = core.set

  return {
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
    updateFeishu(status: AppState['feishu']) {
      set((state) => ({ ...state, feishu: status }))
    },
    updateSeedream(status: AppState['seedream']) {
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
}

export function subscribeIntegrations(core: StoreCore): void {
  const { bridge } = core.deps
  const set = core.set
  const actions = core.actions
  const on = eventsOf(core)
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
