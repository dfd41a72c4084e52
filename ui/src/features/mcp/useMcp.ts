import { useMemo } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore, useAppStore, type AppState } from '../../store'
import { readManifests, readServers, type McpServerPayload } from './mcpRules'

const selectMcp = (s: AppState) => s.mcp

export interface BuiltinStatus {
  configured: boolean
  displayValues?: Record<string, string>
  liveStatus?: { wsConnected?: boolean; wsError?: string | null }
}

function refresh() {
  bridge.invoke(rpcChannels.mcp.list).then(
    (servers) => appStore.actions.updateMcpServers(Array.isArray(servers) ? servers : []),
    (error: unknown) => console.error('Failed to refresh MCP servers:', error),
  )
}

// Saving waits for the answer, so that a refused server keeps its form and shows why.
function add(server: McpServerPayload): Promise<unknown> {
  return bridge.invoke(rpcChannels.mcp.add, { server }).catch((error: unknown) => {
    console.error('Failed to add MCP server:', error)
    throw error
  })
}

function update(name: string, server: McpServerPayload): Promise<unknown> {
  return bridge.invoke(rpcChannels.mcp.update, { name, server }).catch((error: unknown) => {
    console.error('Failed to update MCP server:', error)
    throw error
  })
}

function remove(name: string, builtin = false) {
  bridge
    .invoke(rpcChannels.mcp.remove, { name })
    .catch((error: unknown) => console.error(builtin ? 'Failed to remove builtin MCP:' : 'Failed to remove MCP server:', error))
}

function toggle(name: string, enabled: boolean): Promise<unknown> {
  return bridge.invoke(rpcChannels.mcp.toggle, { name, enabled })
}

function importServer(name: string) {
  bridge.invoke(rpcChannels.mcp.import, { name }).catch((error: unknown) => console.error('Failed to import MCP server:', error))
}

function setup(name: string, config: Record<string, string>): Promise<unknown> {
  return bridge.invoke(rpcChannels.mcp.setup, { name, config })
}

function builtinStatus(name: string): Promise<BuiltinStatus | undefined> {
  return bridge.invoke<unknown>(rpcChannels.mcp.builtinStatus, { name }).then(
    (answer) => {
      if (!answer || typeof answer !== 'object') return undefined
      const a = answer as Record<string, unknown>
      const values = a.displayValues && typeof a.displayValues === 'object' ? (a.displayValues as Record<string, unknown>) : undefined
      const live = a.liveStatus && typeof a.liveStatus === 'object' ? (a.liveStatus as Record<string, unknown>) : undefined
      return {
        configured: a.configured === true,
        displayValues: values
          ? Object.fromEntries(
              Object.entries(values)
                .filter(([, v]) => typeof v === 'string' || typeof v === 'number')
                .map(([k, v]) => [k, String(v)]),
            )
          : undefined,
        liveStatus: live ? { wsConnected: live.wsConnected === true, wsError: typeof live.wsError === 'string' ? live.wsError : null } : undefined,
      }
    },
    (error: unknown) => {
      console.error('Failed to get builtin status:', error)
      return undefined
    },
  )
}

const operations = { refresh, add, update, remove, toggle, importServer, setup, builtinStatus }

export function useMcp() {
  const mcp = useAppStore(selectMcp)
  const servers = useMemo(() => readServers(mcp.servers), [mcp.servers])
  const manifests = useMemo(() => readManifests(mcp.manifests), [mcp.manifests])
  return useMemo(() => ({ servers, manifests, progress: mcp.progress, ...operations }), [servers, manifests, mcp.progress])
}
