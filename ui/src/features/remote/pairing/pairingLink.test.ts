import { describe, expect, it } from 'vitest'
import { normalizePairingEndpoint, parsePairingInfoInput, type PairingInfo } from './pairingInfo'
import { encodePairingLink, pairingSocketUrl } from './pairingLink'
import { encodeDeviceIdComponent, encodeTokenQueryValue, redactSocketUrl, relayConnectionUrl } from '../transport/socketAddresses'
import { pairingName } from './pairingHandshake'

const relayInfo: PairingInfo = {
  routeType: 'relay',
  endpoint: 'wss://relay.example/base',
  relay: 'wss://relay.example/base',
  deviceId: 'dev-1',
  pairingToken: 'tok',
  contentPubKey: 'a2V5',
}

describe('invite links', () => {
  it.each([
    ['relay', relayInfo],
    ['tunnel', { routeType: 'tunnel', endpoint: 'wss://t.example/remote', deviceId: ' d ', pairingToken: 'tök', contentPubKey: 'k' }],
  ] as const)('a %s invitation encodes and parses back to the same fields in order', (_name, info) => {
    const link = encodePairingLink(info as PairingInfo)
    expect(link).toMatch(/^kova-pair:\/\/[A-Za-z0-9_-]+$/)
    const back = parsePairingInfoInput(link)
    expect(JSON.stringify(back)).toBe(JSON.stringify(info))
  })

  it('writes the normalised form: fields in order, relay only for the relay route', () => {
    const link = encodePairingLink({ ...relayInfo, routeType: 'tunnel', endpoint: 'wss://H.example:443/' } as PairingInfo)
    const json = atob(link.slice('kova-pair://'.length).replace(/-/g, '+').replace(/_/g, '/'))
    expect(json).toBe('{"routeType":"tunnel","endpoint":"wss://h.example/remote","deviceId":"dev-1","pairingToken":"tok","contentPubKey":"a2V5"}')
  })

  it('fails like the normaliser on an invitation it cannot write', () => {
    expect(() => encodePairingLink({ ...relayInfo, routeType: 'tunnel', endpoint: 'wss://h/other' })).toThrow('Invalid pairing endpoint: path must be /remote')
  })
})

describe('endpoints', () => {
  it.each([
    ['tunnel', 'wss://Tunnel.Example:443/', 'wss://tunnel.example/remote'],
    ['tailscale', 'ws://desk.tail:19720', 'ws://desk.tail:19720/remote'],
    ['direct', ' ws://h:80/remote ', 'ws://h/remote'],
    ['lan', 'ws://10.0.0.2:19720/', 'ws://10.0.0.2:19720/remote'],
    ['relay', 'wss://r.example/', 'wss://r.example'],
    ['relay', 'wss://r.example/base//', 'wss://r.example/base'],
  ])('%s %s normalises to %s', (kind, text, expected) => {
    expect(normalizePairingEndpoint(kind, text)).toBe(expected)
  })

  it.each([
    ['direct', '  ', 'Invalid pairing endpoint: empty endpoint'],
    ['direct', 'not a url', 'Invalid pairing endpoint: expected WebSocket URL'],
    ['direct', 'https://h/remote', 'Invalid pairing endpoint: protocol must be ws or wss'],
    ['relay', 'wss://user@r.example', 'Invalid pairing endpoint: userinfo is not allowed'],
    ['relay', 'wss://r.example/?a=1', 'Invalid relay endpoint: query is not allowed'],
    ['relay', 'wss://r.example/#x', 'Invalid relay endpoint: hash is not allowed'],
    ['tunnel', 'wss://h/remote#x', 'Invalid pairing endpoint: hash is not allowed'],
    ['tunnel', 'wss://h/other', 'Invalid pairing endpoint: path must be /remote'],
    ['phone', 'wss://h/remote', 'Invalid pairing route type: phone'],
  ])('%s %j fails with %s', (kind, text, message) => {
    expect(() => normalizePairingEndpoint(kind, text)).toThrow(message)
  })

  it.each([
    ['ws://h:19720/remote', 'ws://h:19720/remote/pair'],
    ['wss://h:443/remote', 'wss://h/remote/pair'],
  ])('pairing socket of %s is %s', (endpoint, expected) => {
    expect(pairingSocketUrl(endpoint)).toBe(expected)
  })

  it.each([
    ['ws://h/', 'Invalid remote endpoint: path must be /remote'],
    ['ws://h/remote?x', 'Invalid pairing endpoint: query is not allowed'],
    ['http://h/remote', 'Invalid pairing endpoint: protocol must be ws or wss'],
  ])('pairing socket of %s fails with %s', (endpoint, message) => {
    expect(() => pairingSocketUrl(endpoint)).toThrow(message)
  })
})

describe('socket addresses', () => {
  const token = { payload: { publicKey: 'ab+/=', timestamp: '2026-01-31T09:05:07.123Z' }, signature: "s!~*'()" }

  it('percent-encodes the token: only letters, digits, "-", "." and "_" stay', () => {
    expect(encodeTokenQueryValue(token)).toBe(
      '%7B%22payload%22%3A%7B%22publicKey%22%3A%22ab%2B%2F%3D%22%2C%22timestamp%22%3A%222026-01-31T09%3A05%3A07.123Z%22%7D%2C%22signature%22%3A%22s%21%7E%2A%27%28%29%22%7D',
    )
    expect(decodeURIComponent(encodeTokenQueryValue(token))).toBe(JSON.stringify(token))
  })

  it('encodes a device id as a path component', () => {
    expect(encodeDeviceIdComponent("a b/ü!~*'()")).toBe("a%20b%2F%C3%BC!~*'()")
    expect(relayConnectionUrl('wss://r.example/base', 'd/1', token)).toBe(`wss://r.example/base/ws/d%2F1?role=phone&auth=${encodeTokenQueryValue(token)}`)
  })

  it('log form of an address drops the query with the token', () => {
    expect(redactSocketUrl('wss://r/ws/d?role=phone&auth=SECRET')).toBe('wss://r/ws/d?…')
    expect(redactSocketUrl('ws://h/remote/pair')).toBe('ws://h/remote/pair')
  })
})

describe('pairing name', () => {
  it.each([
    ['Linux x86_64', 'Kova Desktop (Linux x86_64)'],
    ['  Win32 ', 'Kova Desktop (Win32)'],
    ['', 'Kova Desktop'],
    [undefined, 'Kova Desktop'],
  ])('platform %j gives %j', (platform, expected) => {
    expect(pairingName(platform)).toBe(expected)
  })
})
