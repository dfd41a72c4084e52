import nacl from 'tweetnacl'
import { bytesToHex } from '../crypto/encoding'
import type { PairedSidecar, PairedSidecarsFile } from './pairedSidecarsFile'
import type { PairingInfo } from './pairingInfo'

export function entryName(info: PairingInfo): string {
  try {
    const host = new URL(info.endpoint).host
    if (host) return host
  } catch {
    // falls through to the route's name
  }
  return `${info.routeType} sidecar`
}

function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const b = nacl.randomBytes(16)
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const h = bytesToHex(b)
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

// The stored entry for a new pairing; one already stored for the same sidecar keeps its identity.
export function mergeEntry(file: PairedSidecarsFile, info: PairingInfo, now: string): { file: PairedSidecarsFile; entry: PairedSidecar } {
  const index = file.sidecars.findIndex((s) => s.sidecarDeviceId === info.deviceId)
  const old = index >= 0 ? file.sidecars[index] : null
  const entry: PairedSidecar = {
    id: old?.id ?? randomId(),
    name: old?.name ? old.name : entryName(info),
    routeType: info.routeType,
    endpoint: info.endpoint,
    ...(info.routeType === 'relay' ? { relayUrl: info.relay || info.endpoint } : {}),
    sidecarDeviceId: info.deviceId,
    sidecarContentPubKey: info.contentPubKey,
    ...(old?.sessionKeyEstablishedAt !== undefined ? { sessionKeyEstablishedAt: old.sessionKeyEstablishedAt } : {}),
    pairedAt: now,
  }
  const sidecars = [...file.sidecars]
  if (index >= 0) sidecars[index] = entry
  else sidecars.push(entry)
  return { file: { activeId: entry.id, sidecars }, entry }
}
