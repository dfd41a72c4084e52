// The paired-backend list as the shell stores it, and which entry is active. Small on purpose: the
// page's entry reads it at start, before the rest of this feature has loaded.
export interface PairedSidecar {
  id: string
  name: string
  routeType: string
  endpoint: string
  relayUrl?: string
  sidecarDeviceId: string
  sidecarContentPubKey: string
  sessionKeyEstablishedAt?: string
  pairedAt: string
}

export interface PairedSidecarsFile {
  activeId: string | null
  sidecars: PairedSidecar[]
}

// LAN entries are legacy and dropped; an active id that names no entry counts as none.
export function normalizeFile(value: unknown): PairedSidecarsFile {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Partial<PairedSidecarsFile>
  const sidecars = (Array.isArray(raw.sidecars) ? raw.sidecars : []).filter(
    (s): s is PairedSidecar => typeof s === 'object' && s !== null && s.routeType !== 'lan',
  )
  const activeId = typeof raw.activeId === 'string' && sidecars.some((s) => s.id === raw.activeId) ? raw.activeId : null
  return { activeId, sidecars }
}

export function activeOf(file: PairedSidecarsFile): PairedSidecar | null {
  return file.sidecars.find((s) => s.id === file.activeId) ?? null
}
