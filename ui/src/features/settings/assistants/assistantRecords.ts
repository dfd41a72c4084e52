// Skills, personas and marketplace tools as the sidecar lists them, read defensively: a record with
// odd fields is shown with defaults, one without its key is left out.

export interface SkillInfo {
  name: string
  dirName: string
  description?: string
  builtin?: boolean
}

export interface PersonaInfo {
  id: string
  name: string
  avatar: string
  description: string
  enabledSkills?: string[]
  builtIn?: boolean
  [extra: string]: unknown
}

export interface MarketplaceTool {
  id: string
  name: string
  description: string
  version: string
  installType: string
  riskLevel: string
  bundle?: { skills: number; persona: boolean }
  tags: string[]
  permissions?: { network?: boolean; shell?: boolean; filesystem?: string; env?: boolean }
  homepage?: string
  estimatedSize?: string
  installed?: { status: string; version: string; enabled: boolean; error?: string }
}

type Raw = Record<string, unknown>
const isRecord = (v: unknown): v is Raw => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [])

export function readSkills(list: unknown): SkillInfo[] {
  if (!Array.isArray(list)) return []
  return list.filter(isRecord).flatMap((s) => {
    const dirName = text(s.dirName)
    if (!dirName) return []
    return [{ name: text(s.name) || dirName, dirName, description: text(s.description) || undefined, builtin: s.builtin === true }]
  })
}

export function readPersonas(list: unknown): PersonaInfo[] {
  if (!Array.isArray(list)) return []
  return list.filter(isRecord).flatMap((p) => {
    const id = text(p.id)
    if (!id) return []
    return [
      {
        ...p,
        id,
        name: text(p.name) || id,
        avatar: text(p.avatar),
        description: text(p.description),
        enabledSkills: Array.isArray(p.enabledSkills) ? texts(p.enabledSkills) : undefined,
        builtIn: p.builtIn === true,
      },
    ]
  })
}

export function readTools(list: unknown): MarketplaceTool[] {
  if (!Array.isArray(list)) return []
  return list.filter(isRecord).flatMap((t) => {
    const id = text(t.id)
    if (!id) return []
    const bundle = isRecord(t.bundle) ? { skills: Array.isArray(t.bundle.skills) ? t.bundle.skills.length : 0, persona: t.bundle.persona != null } : undefined
    const p = isRecord(t.permissions) ? t.permissions : undefined
    const inst = isRecord(t.installed) ? t.installed : undefined
    return [
      {
        id,
        name: text(t.name) || id,
        description: text(t.description),
        version: text(t.version),
        installType: text(t.installType),
        riskLevel: text(t.riskLevel),
        bundle,
        tags: texts(t.tags),
        permissions: p ? { network: p.network === true, shell: p.shell === true, filesystem: text(p.filesystem) || undefined, env: p.env === true } : undefined,
        homepage: text(t.homepage) || undefined,
        estimatedSize: text(t.estimatedSize) || undefined,
        installed: inst
          ? { status: text(inst.status), version: text(inst.version), enabled: inst.enabled !== false, error: text(inst.error) || undefined }
          : undefined,
      },
    ]
  })
}

// New skill folders and persona files: one name, never a path. Refused are only what could leave
// the folder or break the file name: "/" and "\", the names "." and "..", control characters
// (NUL included), line separators, unpaired surrogates, and more than 128 characters or 240 bytes.
const UNSAFE_CHARACTER = /[/\\\p{Cc}\u2028\u2029]|\p{Cs}/u
const MAX_NAME_BYTES = 240

export function isSafeName(name: string): boolean {
  if (name === '' || name === '.' || name === '..' || name.length > 128) return false
  if (UNSAFE_CHARACTER.test(name)) return false
  return new TextEncoder().encode(name).length <= MAX_NAME_BYTES
}

// Only web addresses from registry data may be opened.
export function safeHomepage(url: string | undefined): string | null {
  if (!url) return null
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null
  } catch {
    return null
  }
}

export function toolTags(tools: readonly MarketplaceTool[]): string[] {
  return [...new Set(tools.flatMap((t) => t.tags))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

export function filterTools(tools: readonly MarketplaceTool[], search: string, tag: string | null): MarketplaceTool[] {
  const needle = search.toLowerCase()
  return tools.filter(
    (t) => (!needle || t.name.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle)) && (!tag || t.tags.includes(tag)),
  )
}

export interface ToolCardState {
  installed: boolean
  busy: boolean
  failed: boolean
  updateAvailable: boolean
  enabled: boolean
}

export function toolCardState(tool: MarketplaceTool, ownRequestRunning: boolean): ToolCardState {
  const record = tool.installed
  const installed = record?.status === 'installed'
  return {
    installed,
    busy: record?.status === 'installing' || ownRequestRunning,
    failed: record?.status === 'error',
    updateAvailable: installed && record!.version !== tool.version,
    enabled: record?.enabled !== false,
  }
}

// A cached text by key, never an inherited property ("constructor").
export function cachedText(map: Record<string, string>, key: string): string | undefined {
  return Object.hasOwn(map, key) && typeof map[key] === 'string' ? map[key] : undefined
}
