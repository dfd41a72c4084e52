import { utf8Encode } from '../crypto/encoding'
import type { AuthToken } from '../crypto/cryptoService'

function percentEncode(text: string, keep: RegExp): string {
  let out = ''
  for (const ch of text) {
    if (keep.test(ch)) {
      out += ch
      continue
    }
    for (const b of utf8Encode(ch)) out += `%${b.toString(16).toUpperCase().padStart(2, '0')}`
  }
  return out
}

// The token as a query value: letters, digits, "-", "." and "_" stay, everything else is escaped.
export function encodeTokenQueryValue(token: AuthToken): string {
  return percentEncode(JSON.stringify(token), /^[A-Za-z0-9\-._]$/)
}

// A device id as one URL path component.
export function encodeDeviceIdComponent(deviceId: string): string {
  return percentEncode(deviceId, /^[A-Za-z0-9\-_.!~*'()]$/)
}

export function directConnectionUrl(normalizedEndpoint: string, token: AuthToken): string {
  return `${normalizedEndpoint}?auth=${encodeTokenQueryValue(token)}`
}

export function relayConnectionUrl(relayBase: string, deviceId: string, token: AuthToken): string {
  return `${relayBase}/ws/${encodeDeviceIdComponent(deviceId)}?role=phone&auth=${encodeTokenQueryValue(token)}`
}

// For log lines: an address without its query, so no token ever reaches a log.
export function redactSocketUrl(url: string): string {
  const cut = url.indexOf('?')
  return cut === -1 ? url : `${url.slice(0, cut)}?…`
}
