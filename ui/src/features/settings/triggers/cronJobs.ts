// Scheduled jobs as the pages see them; the sidecar keeps and runs them.

export type PermissionProfile = 'auto' | 'edits_only' | 'plan_only'
export type ExecutionMode = 'existing' | 'new_session'
export type ProfileSupport = 'supported' | 'unsupported' | 'equivalent' | 'unknown'

export interface CronJob {
  id: string
  name: string
  schedule: string
  scheduleDescription?: string
  enabled: boolean
  message: string
  sessionKey: string
  cwd: string
  permissionProfile: PermissionProfile
  executionMode: ExecutionMode
  agentType?: string
  personaId?: string
  timezone?: string
  runCount: number
  retryCount: number
  maxRetries: number
  consecutiveFailures: number
  lastRun?: string
  lastResult?: string
  nextRun?: string
  lastError?: string
  [extra: string]: unknown
}

export interface CronRunRecord {
  id: string
  startedAt?: string
  status: string
  error?: string
}

export interface CronRunOnceResult {
  success: boolean
  error?: string
}

export const PERMISSION_PROFILES: readonly PermissionProfile[] = ['auto', 'edits_only', 'plan_only']

export const PERMISSION_PROFILE_SUPPORT: Readonly<Record<string, Readonly<Record<PermissionProfile, ProfileSupport>>>> = {
  claude: { auto: 'supported', edits_only: 'supported', plan_only: 'supported' },
  codebuddy: { auto: 'supported', edits_only: 'supported', plan_only: 'supported' },
  codex: { auto: 'supported', edits_only: 'supported', plan_only: 'supported' },
  kimi: { auto: 'supported', edits_only: 'unsupported', plan_only: 'unsupported' },
  qwen: { auto: 'supported', edits_only: 'unsupported', plan_only: 'unsupported' },
  qoder: { auto: 'unknown', edits_only: 'unknown', plan_only: 'unknown' },
  opencode: { auto: 'supported', edits_only: 'equivalent', plan_only: 'supported' },
}

export const AUTO_PAUSE_FAILURES = 3

export function profileSupport(agentType: string | undefined, profile: PermissionProfile): ProfileSupport {
  if (!agentType) return 'supported'
  return (Object.hasOwn(PERMISSION_PROFILE_SUPPORT, agentType) ? PERMISSION_PROFILE_SUPPORT[agentType][profile] : undefined) ?? 'unknown'
}

export function isAutoPaused(job: Pick<CronJob, 'enabled' | 'consecutiveFailures'>): boolean {
  return !job.enabled && job.consecutiveFailures >= AUTO_PAUSE_FAILURES
}

export function newCronJob(id: string = crypto.randomUUID()): CronJob {
  return {
    id,
    name: '',
    schedule: '0 9 * * *',
    enabled: true,
    message: '',
    sessionKey: '',
    cwd: '',
    permissionProfile: 'auto',
    executionMode: 'existing',
    runCount: 0,
    retryCount: 0,
    maxRetries: 3,
    consecutiveFailures: 0,
  }
}

// The advanced section starts open when the job uses any of its settings.
export function usesAdvancedSettings(job: CronJob): boolean {
  return !!job.agentType || !!job.timezone || job.executionMode === 'new_session' || job.permissionProfile !== 'auto' || job.cwd !== ''
}

export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}...` : text
}

const FIELD_ORDER = [
  'id',
  'name',
  'schedule',
  'scheduleDescription',
  'enabled',
  'message',
  'sessionKey',
  'cwd',
  'permissionProfile',
  'executionMode',
  'agentType',
  'personaId',
  'timezone',
  'runCount',
  'retryCount',
  'maxRetries',
  'consecutiveFailures',
  'lastRun',
  'lastResult',
  'nextRun',
  'lastError',
]
const KNOWN = new Set(FIELD_ORDER)

// The record with its fields in the sidecar's order, unknown ones after them.
export function inFieldOrder(job: CronJob): CronJob {
  const out: Record<string, unknown> = {}
  for (const key of FIELD_ORDER) if (job[key] !== undefined) out[key] = job[key]
  for (const [key, value] of Object.entries(job)) if (!KNOWN.has(key)) out[key] = value
  return out as CronJob
}

const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback)
const count = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback)
const optional = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined)

// A job from the sidecar with odd fields read as their defaults; a record without a text id is dropped.
export function readCronJob(value: unknown): CronJob | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const raw = value as Record<string, unknown>
  if (typeof raw.id !== 'string' || raw.id === '') return null
  const base = newCronJob(raw.id)
  const job: CronJob = {
    id: raw.id,
    name: text(raw.name),
    schedule: text(raw.schedule, base.schedule),
    scheduleDescription: optional(raw.scheduleDescription),
    enabled: typeof raw.enabled === 'boolean' ? raw.enabled : true,
    message: text(raw.message),
    sessionKey: text(raw.sessionKey),
    cwd: text(raw.cwd),
    permissionProfile: PERMISSION_PROFILES.includes(raw.permissionProfile as PermissionProfile) ? (raw.permissionProfile as PermissionProfile) : 'auto',
    executionMode: raw.executionMode === 'new_session' ? 'new_session' : 'existing',
    agentType: optional(raw.agentType) || undefined,
    personaId: optional(raw.personaId) || undefined,
    timezone: optional(raw.timezone) || undefined,
    runCount: count(raw.runCount, 0),
    retryCount: count(raw.retryCount, 0),
    maxRetries: count(raw.maxRetries, base.maxRetries),
    consecutiveFailures: count(raw.consecutiveFailures, 0),
    lastRun: optional(raw.lastRun),
    lastResult: optional(raw.lastResult),
    nextRun: optional(raw.nextRun),
    lastError: optional(raw.lastError),
  }
  for (const key of Object.keys(job)) if (job[key] === undefined) delete job[key]
  // Fields this page does not know travel back as received.
  for (const [key, v] of Object.entries(raw)) if (!KNOWN.has(key)) job[key] = v
  return job
}

export function readCronJobs(list: unknown): CronJob[] {
  if (!Array.isArray(list)) return []
  return list.map(readCronJob).filter((j): j is CronJob => j !== null)
}

export function readRunRecords(list: unknown): CronRunRecord[] {
  if (!Array.isArray(list)) return []
  return list
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .map((r, i) => ({ id: text(r.id, String(i)), startedAt: optional(r.startedAt), status: text(r.status), error: optional(r.error) }))
}

// Local date and time of a sidecar time stamp; null when it does not parse.
export function formatRunTime(stamp: string | undefined, locale: string): string | null {
  if (!stamp) return null
  const date = new Date(stamp)
  return Number.isNaN(date.getTime()) ? null : date.toLocaleString(locale)
}

export type ResultTone = 'success' | 'skipped' | 'failure'
export function resultTone(status: string): ResultTone {
  return status === 'success' ? 'success' : status === 'skipped' ? 'skipped' : 'failure'
}
