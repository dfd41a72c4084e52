// Types for page tests that drive these test servers from TypeScript.
export interface VerifiedToken {
  ok: boolean
  token: { payload: { publicKey: string; timestamp: string }; signature: string }
  raw: string
  payloadText: string
}

export interface PairingInfoLike {
  routeType: 'relay' | 'lan' | 'tailscale' | 'tunnel'
  endpoint: string
  relay?: string
  deviceId: string
  pairingToken: string
  contentPubKey: string
}

export interface TestBackendLike {
  port: number
  url: string
  close(): Promise<void>
  setAnswer(rule: Record<string, unknown>): void
  pushEvent(channel: string, data: unknown): void
  // The log's last sequence number, the connections seen, and a wait for a logged item after `since`.
  seq: number
  connectionList(): Array<{ id: number; origin: string | null; path: string; openedAt: number; closedAt: number | null }>
  waitFor(filter: Record<string, unknown>, options?: { timeoutMs?: number; since?: number }): Promise<Record<string, unknown>>
}

export interface FakeRemoteSidecar {
  port: number
  endpoint: string
  deviceId: string
  pairingToken: string
  contentPubKey: string
  backend: TestBackendLike
  pairRequests: string[]
  phones: Map<string, { contentPubKey: string; name: string }>
  tokens: VerifiedToken[]
  rejected: string[]
  received: string[]
  inner: Array<{ kind?: string; channel?: string; id?: string }>
  pairReply: 'confirm' | 'silent' | { clearError: string } | { pairError: string }
  answerHeartbeats: boolean
  invite(routeType?: PairingInfoLike['routeType'], relayUrl?: string): PairingInfoLike
  link(info: PairingInfoLike): string
  attachToRelay(relayUrl: string): Promise<void>
  detachFromRelay(): Promise<void>
  dropConnections(): void
  close(): Promise<void>
}

export interface FakeRelay {
  url: string
  phoneUrls: string[]
  fromPhones: string[]
  answerHeartbeats: boolean
  toPhones(text: string): void
  close(): Promise<void>
}

export function startFakeRemoteSidecar(opts?: {
  pairingToken?: string
  deviceId?: string
  backend?: Record<string, unknown>
}): Promise<FakeRemoteSidecar>
export function startFakeRelay(): Promise<FakeRelay>
export function startBackend(opts?: Record<string, unknown>): Promise<TestBackendLike>
export function clientSocket(url: string): unknown
export function seal(key: Uint8Array, text: string): string
export function unseal(key: Uint8Array, envelope: { c: string }): string
export function readAuthToken(url: string): VerifiedToken
