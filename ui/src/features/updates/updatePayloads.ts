// What the shell's updater sends: event payloads and command results in either key spelling,
// read into the snapshot's ids and candidates.
import type { TransferIds, UpdateCandidate, UpdateChannel, UpdateSource } from './updaterState'

const SOURCES: readonly UpdateSource[] = ['manual', 'about-auto', 'background', 'install-fresh']

export function normalizeChannel(value: unknown): UpdateChannel {
  return value === 'beta' ? 'beta' : 'stable'
}

export function normalizeSource(value: unknown, fallback: UpdateSource): UpdateSource {
  return SOURCES.includes(value as UpdateSource) ? (value as UpdateSource) : fallback
}

function strictChannel(value: unknown): UpdateChannel | null {
  return value === 'stable' || value === 'beta' ? value : null
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// The first of the keys whose value is a non-empty text.
export function readText(record: unknown, ...keys: string[]): string | undefined {
  if (!isRecord(record)) return undefined
  for (const key of keys) {
    const v = record[key]
    if (typeof v === 'string' && v !== '') return v
  }
  return undefined
}
export function readNumber(record: Record<string, unknown>, key: string): number {
  const v = record[key]
  if (typeof v === 'number') return v
  if (typeof v === 'string' && v.trim() !== '') return Number(v)
  return Number.NaN
}
export const REQUEST_ID = ['requestId', 'request_id']
export const INSTALL_ID = ['installRequestId', 'install_request_id']
export const DOWNLOAD_ID = ['downloadRequestId', 'download_request_id', ...INSTALL_ID]
const CHECKED_AT = ['checkedAt', 'checked_at']

export function makeUpdateRequestId(prefix: string): string {
  const c = globalThis.crypto
  if (c && typeof c.randomUUID === 'function') return `${prefix}:${c.randomUUID()}`
  return `${prefix}:${Date.now().toString(36)}:${Math.random().toString(36).slice(2)}`
}

export function nowIso(): string {
  return new Date().toISOString()
}

export interface CandidateDefaults {
  requestId: string
  channel: UpdateChannel
  source: UpdateSource
  checkedAt?: string
}

// The candidate of an event payload or a command result: under `update`, else `candidate`, else
// the payload itself when it carries a version.
export function parseUpdateCandidate(payload: unknown, defaults: CandidateDefaults): UpdateCandidate | null {
  if (!isRecord(payload)) return null
  let inner: Record<string, unknown> | null = null
  if (isRecord(payload.update)) inner = payload.update
  else if (isRecord(payload.candidate)) inner = payload.candidate
  else if (typeof payload.version === 'string') inner = payload
  if (!inner) return null
  const pick = (keys: string[]) => readText(inner, ...keys) ?? readText(payload, ...keys)
  const version = pick(['version'])
  if (!version) return null
  return {
    version,
    requestId: pick(REQUEST_ID) ?? defaults.requestId,
    channel: normalizeChannel(pick(['channel']) ?? defaults.channel),
    checkedAt: pick(CHECKED_AT) ?? defaults.checkedAt ?? nowIso(),
    source: normalizeSource(pick(['source']), defaults.source),
  }
}

// The ids of a download or install event; null when one is missing.
export function readTransferIds(p: Record<string, unknown>, idKeys: string[]): TransferIds | null {
  const installRequestId = readText(p, ...idKeys)
  const channel = strictChannel(p.channel)
  const version = readText(p, 'version')
  if (!installRequestId || !channel || !version) return null
  return { installRequestId, channel, version }
}
