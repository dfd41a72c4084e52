export type PairingRouteType = 'relay' | 'lan' | 'tailscale' | 'tunnel'

export interface PairingInfo {
  routeType: PairingRouteType
  endpoint: string
  relay?: string
  deviceId: string
  pairingToken: string
  contentPubKey: string
}

const ROUTES: readonly string[] = ['relay', 'lan', 'tailscale', 'tunnel']
export const PAIRING_LINK_PREFIX = 'kova-pair://'

export function parseWsUrl(text: string, prefix: string): URL {
  const trimmed = text.trim()
  if (!trimmed) throw new Error(`${prefix}: empty endpoint`)
  let url: URL
  try {
    url = new URL(trimmed)
  } catch {
    throw new Error(`${prefix}: expected WebSocket URL`)
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') throw new Error(`${prefix}: protocol must be ws or wss`)
  if (url.username || url.password) throw new Error(`${prefix}: userinfo is not allowed`)
  return url
}

export function normalizePairingEndpoint(kind: string, text: string): string {
  if (!['relay', 'direct', 'lan', 'tailscale', 'tunnel'].includes(kind)) {
    throw new Error(`Invalid pairing route type: ${kind}`)
  }
  const url = parseWsUrl(text, 'Invalid pairing endpoint')
  if (kind === 'relay') {
    if (url.search) throw new Error('Invalid relay endpoint: query is not allowed')
    if (url.hash) throw new Error('Invalid relay endpoint: hash is not allowed')
    const path = url.pathname === '/' ? '' : url.pathname.replace(/\/+$/, '')
    return `${url.protocol}//${url.host}${path}`
  }
  if (url.search) throw new Error('Invalid pairing endpoint: query is not allowed')
  if (url.hash) throw new Error('Invalid pairing endpoint: hash is not allowed')
  if (url.pathname !== '/' && url.pathname !== '' && url.pathname !== '/remote') {
    throw new Error('Invalid pairing endpoint: path must be /remote')
  }
  return `${url.protocol}//${url.host}/remote`
}

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== ''
}

export function normalizePairingInfo(value: unknown): PairingInfo {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new Error('Invalid PairingInfo: expected object')
  }
  const input = value as Record<string, unknown>
  const routeType = input.routeType
  if (typeof routeType !== 'string' || !ROUTES.includes(routeType)) {
    throw new Error('Invalid PairingInfo: invalid routeType')
  }
  let endpointText: string | undefined
  if (nonBlank(input.endpoint)) endpointText = input.endpoint
  else if (routeType === 'relay' && typeof input.relay === 'string') endpointText = input.relay
  if (endpointText === undefined) throw new Error('Invalid PairingInfo: missing endpoint')
  const endpoint = normalizePairingEndpoint(routeType, endpointText)
  for (const field of ['deviceId', 'pairingToken', 'contentPubKey'] as const) {
    if (!nonBlank(input[field])) throw new Error(`Invalid PairingInfo: missing ${field}`)
  }
  const info: PairingInfo = { routeType: routeType as PairingRouteType, endpoint, deviceId: '', pairingToken: '', contentPubKey: '' }
  if (routeType === 'relay') {
    info.relay = nonBlank(input.relay) ? normalizePairingEndpoint('relay', input.relay) : normalizePairingEndpoint('relay', endpoint)
  }
  // Rebuilt in the fixed field order.
  return {
    routeType: info.routeType,
    endpoint: info.endpoint,
    ...(info.relay !== undefined ? { relay: info.relay } : {}),
    deviceId: input.deviceId as string,
    pairingToken: input.pairingToken as string,
    contentPubKey: input.contentPubKey as string,
  }
}

function decodeBase64Url(payload: string): string {
  if (!/^[A-Za-z0-9_-]+$/.test(payload)) throw new Error('Invalid PairingInfo URI: payload is not base64url')
  let b64 = payload.replace(/-/g, '+').replace(/_/g, '/')
  while (b64.length % 4 !== 0) b64 += '='
  let binary: string
  try {
    binary = atob(b64)
  } catch {
    throw new Error('Invalid PairingInfo URI: payload is not base64url')
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
  return new TextDecoder('utf-8', { fatal: false }).decode(bytes)
}

export function parsePairingInfoInput(text: string): PairingInfo {
  const trimmed = text.trim()
  if (!trimmed) throw new Error('Invalid PairingInfo: empty payload')
  let json = trimmed
  if (trimmed.startsWith(PAIRING_LINK_PREFIX)) {
    const payload = trimmed.slice(PAIRING_LINK_PREFIX.length)
    if (!payload) throw new Error('Invalid PairingInfo URI: missing payload')
    json = decodeBase64Url(payload)
  }
  let value: unknown
  try {
    value = JSON.parse(json)
  } catch {
    throw new Error('Invalid PairingInfo: malformed JSON')
  }
  return normalizePairingInfo(value)
}

export const parsePairingInfo = parsePairingInfoInput
