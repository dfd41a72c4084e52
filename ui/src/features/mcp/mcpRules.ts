// MCP servers as the backend sends them, read defensively, and the pure rules of the list and
// the editor: grouping, "configured", the status dot and the server an edit sends.
import type { McpServer as StoreMcpServer } from '../../store'

export type McpTransport = 'stdio' | 'http' | 'sse'

export interface McpValidationIssue {
  kind: string
  field?: string
  value?: string
}

export interface McpSchemaField {
  key: string
  label: string
  type: string
  placeholder?: string
  required: boolean
}

export interface McpManifest {
  name: string
  icon: string
  label: string
  description: string
  configSchema: McpSchemaField[]
  statusDisplay: Array<{ key: string; label: string }>
  hasLiveStatus: boolean
}

export interface McpServer {
  name: string
  builtin: boolean
  source?: string
  transport: string
  enabled: boolean
  command?: string
  args?: string[]
  url?: string
  env?: Record<string, string>
  manifest?: McpManifest
  validationIssues: McpValidationIssue[]
}

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined)

function readStringMap(v: unknown): Record<string, string> | undefined {
  if (!isRecord(v)) return undefined
  const out: Record<string, string> = {}
  for (const [k, value] of Object.entries(v)) if (typeof value === 'string') out[k] = value
  return out
}

export function readManifest(v: unknown): McpManifest | null {
  if (!isRecord(v) || typeof v.name !== 'string' || v.name === '') return null
  const schema = Array.isArray(v.configSchema) ? v.configSchema : []
  const statusDisplay = Array.isArray(v.statusDisplay) ? v.statusDisplay : []
  return {
    name: v.name,
    icon: text(v.icon) ?? '',
    label: text(v.label) ?? '',
    description: text(v.description) ?? '',
    configSchema: schema
      .filter(isRecord)
      .flatMap((f) =>
        typeof f.key === 'string' && f.key !== ''
          ? [{ key: f.key, label: text(f.label) ?? f.key, type: text(f.type) ?? 'text', placeholder: text(f.placeholder), required: f.required !== false }]
          : [],
      ),
    statusDisplay: statusDisplay.filter(isRecord).flatMap((d) => (typeof d.key === 'string' ? [{ key: d.key, label: text(d.label) ?? d.key }] : [])),
    hasLiveStatus: v.hasLiveStatus === true,
  }
}

export function readManifests(list: unknown): McpManifest[] {
  return Array.isArray(list) ? list.map(readManifest).filter((m): m is McpManifest => m !== null) : []
}

export function readServer(v: unknown): McpServer | null {
  if (!isRecord(v) || typeof v.name !== 'string' || v.name === '') return null
  const issues = Array.isArray(v.validationIssues) ? v.validationIssues.filter(isRecord) : []
  return {
    name: v.name,
    builtin: v.builtin === true,
    source: text(v.source),
    transport: text(v.transport) ?? 'stdio',
    enabled: v.enabled === true,
    command: text(v.command),
    args: Array.isArray(v.args) ? v.args.filter((a): a is string => typeof a === 'string') : undefined,
    url: text(v.url),
    env: readStringMap(v.env),
    manifest: readManifest(v.manifest) ?? undefined,
    validationIssues: issues.map((i) => ({
      kind: text(i.kind) ?? '',
      field: text(i.field),
      value: text(i.value) ?? (i.value === undefined ? undefined : String(i.value)),
    })),
  }
}

export function readServers(list: readonly StoreMcpServer[] | unknown): McpServer[] {
  return Array.isArray(list) ? list.map(readServer).filter((s): s is McpServer => s !== null) : []
}

export function manifestOf(server: McpServer, manifests: readonly McpManifest[]): McpManifest | undefined {
  return server.manifest ?? manifests.find((m) => m.name === server.name)
}

export interface McpGroups {
  builtin: McpServer[]
  custom: McpServer[]
  fromAgent: McpServer[]
}

// Built-in servers follow the manifests' order (one without a manifest first); the others keep
// the backend's order.
export function groupServers(servers: readonly McpServer[], manifests: readonly McpManifest[]): McpGroups {
  const position = (name: string) => manifests.findIndex((m) => m.name === name)
  const builtin = servers
    .map((server, index) => ({ server, index }))
    .filter(({ server }) => server.builtin)
    .sort((a, b) => position(a.server.name) - position(b.server.name) || a.index - b.index)
    .map(({ server }) => server)
  return {
    builtin,
    custom: servers.filter((s) => !s.builtin && s.source !== 'agent'),
    fromAgent: servers.filter((s) => !s.builtin && s.source === 'agent'),
  }
}

export function isConfigured(server: McpServer, manifest: McpManifest | undefined): boolean {
  if (!manifest) return true
  if (manifest.configSchema.length === 0) return !!server.command
  return !!server.env && Object.keys(server.env).length > 0
}

export type McpDot = 'red' | 'green' | 'yellow' | 'grey'

export function statusDot(server: McpServer, manifest: McpManifest | undefined): McpDot {
  if (server.validationIssues.length > 0) return 'red'
  if (!isConfigured(server, manifest)) return 'grey'
  return server.enabled ? 'green' : 'yellow'
}

// An invalid server that is off may not be switched on; one that is on may be switched off.
export function toggleBlocked(server: McpServer): boolean {
  return server.validationIssues.length > 0 && !server.enabled
}

export interface EnvRow {
  key: string
  value: string
}

export interface McpForm {
  name: string
  transport: McpTransport
  command: string
  args: string
  url: string
  env: EnvRow[]
}

export const EMPTY_FORM: McpForm = { name: '', transport: 'stdio', command: '', args: '', url: '', env: [] }

const asTransport = (t: string): McpTransport => (t === 'http' || t === 'sse' ? t : 'stdio')

export function formFromServer(server: McpServer): McpForm {
  return {
    name: server.name,
    transport: asTransport(server.transport),
    command: server.command ?? '',
    args: (server.args ?? []).join(' '),
    url: server.url ?? '',
    env: Object.entries(server.env ?? {}).map(([key, value]) => ({ key, value })),
  }
}

export type McpFormError = 'nameRequired' | 'commandRequired' | 'urlRequired'

export interface McpServerPayload {
  name: string
  transport: McpTransport
  enabled: boolean
  command?: string
  args?: string[]
  url?: string
  env?: Record<string, string>
}

export function buildServerPayload(form: McpForm, existing: McpServer | undefined): { server: McpServerPayload } | { error: McpFormError } {
  const name = form.name.trim()
  if (name === '') return { error: 'nameRequired' }
  const server: McpServerPayload = { name, transport: form.transport, enabled: existing ? existing.enabled : true }
  if (form.transport === 'stdio') {
    const command = form.command.trim()
    if (command === '') return { error: 'commandRequired' }
    server.command = command
    const args = form.args.trim()
    if (args !== '') server.args = args.split(/\s+/)
  } else {
    const url = form.url.trim()
    if (url === '') return { error: 'urlRequired' }
    server.url = url
  }
  const env: Record<string, string> = {}
  let any = false
  for (const row of form.env) {
    const key = row.key.trim()
    if (key === '') continue
    env[key] = row.value
    any = true
  }
  if (any) server.env = env
  return { server }
}

export const NEW_SERVER_ROUTE_NAME = '_new'

// Dots are encoded too: the router would resolve a bare "." or ".." segment as a path step.
export function serverRoute(name: string): string {
  return `/mcp/${encodeURIComponent(name).replace(/\./g, '%2E')}`
}

export const LIST_ROUTE = '/settings?tab=integrations'
