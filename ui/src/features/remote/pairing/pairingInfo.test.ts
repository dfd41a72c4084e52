import { describe, expect, it } from 'vitest'
import { parsePairingInfoInput } from './pairingInfo'

const base = { routeType: 'tunnel', endpoint: 'wss://Host.example:443/', deviceId: ' d ', pairingToken: 't', contentPubKey: 'k' }
const b64url = (text: string) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
const asLink = (v: unknown) => 'kova-pair://' + b64url(JSON.stringify(v))

describe('parsePairingInfoInput', () => {
  it.each([
    ['a link', asLink(base)],
    ['the JSON text', `  ${JSON.stringify(base)}\n`],
  ])('reads %s and normalises it', (_name, input) => {
    expect(parsePairingInfoInput(input)).toEqual({
      routeType: 'tunnel',
      endpoint: 'wss://host.example/remote',
      deviceId: ' d ',
      pairingToken: 't',
      contentPubKey: 'k',
    })
  })

  it('relay invitations get relay from endpoint and the reverse', () => {
    expect(parsePairingInfoInput(JSON.stringify({ ...base, routeType: 'relay', endpoint: '', relay: 'wss://r.example/base/' }))).toMatchObject({
      endpoint: 'wss://r.example/base',
      relay: 'wss://r.example/base',
    })
    expect(parsePairingInfoInput(JSON.stringify({ ...base, relay: 'wss://x' })).relay).toBeUndefined()
  })

  it.each([
    ['', 'Invalid PairingInfo: empty payload'],
    ['kova-pair://', 'Invalid PairingInfo URI: missing payload'],
    [asLink(base) + '==', 'Invalid PairingInfo URI: payload is not base64url'],
    ['kova-pair://ab\ncd', 'Invalid PairingInfo URI: payload is not base64url'],
    ['{nope', 'Invalid PairingInfo: malformed JSON'],
    ['[]', 'Invalid PairingInfo: expected object'],
    [JSON.stringify({ ...base, routeType: 'smoke' }), 'Invalid PairingInfo: invalid routeType'],
    [JSON.stringify({ ...base, endpoint: ' ' }), 'Invalid PairingInfo: missing endpoint'],
    [JSON.stringify({ ...base, endpoint: 'https://h/remote' }), 'Invalid pairing endpoint: protocol must be ws or wss'],
    [JSON.stringify({ ...base, endpoint: 'wss://u:p@h/remote' }), 'Invalid pairing endpoint: userinfo is not allowed'],
    [JSON.stringify({ ...base, endpoint: 'wss://h/remote?x=1' }), 'Invalid pairing endpoint: query is not allowed'],
    [JSON.stringify({ ...base, endpoint: 'wss://h/remote/' }), 'Invalid pairing endpoint: path must be /remote'],
    [JSON.stringify({ ...base, deviceId: '  ' }), 'Invalid PairingInfo: missing deviceId'],
  ])('refuses %j with %s', (input, message) => {
    expect(() => parsePairingInfoInput(input)).toThrow(message)
  })
})
