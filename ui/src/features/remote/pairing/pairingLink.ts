import { normalizePairingInfo, PAIRING_LINK_PREFIX, parseWsUrl, type PairingInfo } from './pairingInfo'
import { encodeBase64, utf8Encode } from '../crypto/encoding'

export function encodePairingLink(info: PairingInfo): string {
  const normalized = normalizePairingInfo(info)
  const b64url = encodeBase64(utf8Encode(JSON.stringify(normalized)))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '')
  return PAIRING_LINK_PREFIX + b64url
}

// The pairing socket of a direct endpoint: the endpoint's "/remote" becomes "/remote/pair".
export function pairingSocketUrl(endpoint: string): string {
  const url = parseWsUrl(endpoint, 'Invalid pairing endpoint')
  if (url.search) throw new Error('Invalid pairing endpoint: query is not allowed')
  if (url.hash) throw new Error('Invalid pairing endpoint: hash is not allowed')
  if (url.pathname !== '/remote') throw new Error('Invalid remote endpoint: path must be /remote')
  return `${url.protocol}//${url.host}/remote/pair`
}
