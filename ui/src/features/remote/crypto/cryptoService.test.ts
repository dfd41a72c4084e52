import sodium from 'libsodium-wrappers'
import { describe, expect, it } from 'vitest'
import {
  AUTH_CONTEXT,
  AUTH_SUBKEY_ID,
  CONTENT_CONTEXT,
  CONTENT_SUBKEY_ID,
  CryptoService,
  DECRYPTION_FAILED,
  deriveSubkey,
  envelopeNonce,
  isEnvelope,
} from './cryptoService'
import { bytesToHex, decodeBase64, encodeBase64, hexToBytes } from './encoding'

// Module level: the random cases below are drawn while the suite is collected.
await sodium.ready

const MASTERS = [
  '00'.repeat(32),
  '000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f',
  'FFEEDDCCBBAA99887766554433221100ffeeddccbbaa99887766554433221100',
]

function randomMaster(): string {
  return sodium.to_hex(sodium.randombytes_buf(32))
}

async function service(hex: string, peerPub?: Uint8Array): Promise<CryptoService> {
  const c = new CryptoService()
  await c.init(hex)
  if (peerPub) c.establishSessionKey(encodeBase64(peerPub))
  return c
}

describe('key derivation matches libsodium', () => {
  it.each([...MASTERS, randomMaster(), randomMaster()])('master %s', async (hex) => {
    const master = hexToBytes(hex.toLowerCase())
    const auth = sodium.crypto_kdf_derive_from_key(32, AUTH_SUBKEY_ID, AUTH_CONTEXT, master)
    const content = sodium.crypto_kdf_derive_from_key(32, CONTENT_SUBKEY_ID, CONTENT_CONTEXT, master)
    expect(bytesToHex(deriveSubkey(master, AUTH_SUBKEY_ID, AUTH_CONTEXT))).toBe(sodium.to_hex(auth))
    expect(bytesToHex(deriveSubkey(master, CONTENT_SUBKEY_ID, CONTENT_CONTEXT))).toBe(sodium.to_hex(content))

    const c = await service(hex)
    const signKeys = sodium.crypto_sign_seed_keypair(auth)
    expect(c.getAuthPublicKeyBase64()).toBe(sodium.to_base64(signKeys.publicKey, sodium.base64_variants.ORIGINAL))
    expect(sodium.to_hex(c.getAuthKeyPair().secretKey)).toBe(sodium.to_hex(signKeys.privateKey))
    expect(c.getContentPublicKeyBase64()).toBe(sodium.to_base64(sodium.crypto_scalarmult_base(content), sodium.base64_variants.ORIGINAL))
  })

  it('the same master always gives the same keys; another master other keys', async () => {
    const a = await service(MASTERS[1])
    const b = await service(MASTERS[1].toUpperCase())
    const other = await service(MASTERS[2])
    expect(b.getAuthPublicKeyBase64()).toBe(a.getAuthPublicKeyBase64())
    expect(b.getContentPublicKeyBase64()).toBe(a.getContentPublicKeyBase64())
    expect(other.getContentPublicKeyBase64()).not.toBe(a.getContentPublicKeyBase64())
  })
})

describe('session key and envelopes against libsodium', () => {
  it("both sides compute one session key and open each other's envelopes", async () => {
    const peer = sodium.crypto_box_keypair()
    const c = await service(randomMaster(), peer.publicKey)
    const desktopPub = decodeBase64(c.getContentPublicKeyBase64())
    const key = sodium.crypto_scalarmult(peer.privateKey, desktopPub)

    const inner = { kind: 'request', id: 'r1', channel: 'config.getStatus', params: { text: 'héllo ✓' } }
    const env = c.encrypt(inner)
    expect(Object.keys(env)).toEqual(['t', 'c'])
    expect(env.t).toBe('encrypted')
    const packed = sodium.from_base64(env.c, sodium.base64_variants.ORIGINAL)
    const opened = sodium.crypto_secretbox_open_easy(packed.subarray(24), packed.subarray(0, 24), key)
    expect(sodium.to_string(opened)).toBe(JSON.stringify(inner))
    expect(envelopeNonce(env)).toBe(sodium.to_base64(packed.subarray(0, 24), sodium.base64_variants.ORIGINAL))

    const nonce = sodium.randombytes_buf(24)
    const box = sodium.crypto_secretbox_easy(JSON.stringify({ kind: 'event', channel: 'x', data: [1] }), nonce, key)
    const theirs = new Uint8Array(24 + box.length)
    theirs.set(nonce)
    theirs.set(box, 24)
    expect(c.decrypt({ t: 'encrypted', c: sodium.to_base64(theirs, sodium.base64_variants.ORIGINAL) })).toEqual({
      kind: 'event',
      channel: 'x',
      data: [1],
    })
  })

  it('every envelope gets a fresh nonce', async () => {
    const c = await service(randomMaster(), sodium.crypto_box_keypair().publicKey)
    const a = c.encrypt({ same: true })
    const b = c.encrypt({ same: true })
    expect(a.c).not.toBe(b.c)
    expect(c.decrypt(a)).toEqual(c.decrypt(b))
  })

  it.each([
    ['another session key', async (env: { t: 'encrypted'; c: string }) => (await service(randomMaster(), sodium.crypto_box_keypair().publicKey)).decrypt(env)],
    [
      'a flipped byte',
      async (env: { t: 'encrypted'; c: string }, c: CryptoService) => {
        const bytes = decodeBase64(env.c)
        bytes[30] ^= 1
        return c.decrypt({ t: 'encrypted', c: encodeBase64(bytes) })
      },
    ],
    ['a text that is too short', (_env: unknown, c: CryptoService) => c.decrypt({ t: 'encrypted', c: 'AAAA' })],
    ['a text that is not Base64', (_env: unknown, c: CryptoService) => c.decrypt({ t: 'encrypted', c: '!!!!' })],
  ])('decrypting with %s fails', async (_name, attempt) => {
    const c = await service(randomMaster(), sodium.crypto_box_keypair().publicKey)
    const env = c.encrypt({ kind: 'event' })
    await expect(async () => attempt(env, c)).rejects.toThrow(DECRYPTION_FAILED)
  })

  it('an inner text that is not JSON is a parse error', async () => {
    const peer = sodium.crypto_box_keypair()
    const c = await service(randomMaster(), peer.publicKey)
    const env = c.encryptText('not json')
    expect(c.decryptText(env)).toBe('not json')
    expect(() => c.decrypt(env)).toThrow(SyntaxError)
  })
})

describe('auth token', () => {
  it('is signed over the exact payload text, a new one for every call', async () => {
    const c = await service(randomMaster())
    const a = c.createAuthToken(new Date(Date.UTC(2026, 0, 31, 9, 5, 7, 123)))
    const b = c.createAuthToken(new Date(Date.UTC(2026, 0, 31, 9, 5, 7, 124)))
    expect(JSON.stringify(a)).toBe(
      `{"payload":{"publicKey":"${c.getAuthPublicKeyBase64()}","timestamp":"2026-01-31T09:05:07.123Z"},"signature":"${a.signature}"}`,
    )
    expect(b.signature).not.toBe(a.signature)
    for (const token of [a, b]) {
      const ok = sodium.crypto_sign_verify_detached(
        sodium.from_base64(token.signature, sodium.base64_variants.ORIGINAL),
        JSON.stringify(token.payload),
        sodium.from_base64(token.payload.publicKey, sodium.base64_variants.ORIGINAL),
      )
      expect(ok).toBe(true)
    }
  })
})

describe('failures', () => {
  it.each(['', 'abc', '0'.repeat(63), '0'.repeat(65), 'g'.repeat(64), ` ${'0'.repeat(64)}`])('master secret %j is refused', async (hex) => {
    await expect(new CryptoService().init(hex)).rejects.toThrow('Master secret must be a 32-byte hex string')
  })

  it('every accessor fails before init', () => {
    const c = new CryptoService()
    for (const call of [
      () => c.getMasterSecret(),
      () => c.getAuthKeyPair(),
      () => c.getContentKeyPair(),
      () => c.getAuthPublicKeyBase64(),
      () => c.getContentPublicKeyBase64(),
      () => c.createAuthToken(),
      () => c.establishSessionKey(encodeBase64(new Uint8Array(32).fill(9))),
    ]) {
      expect(call).toThrow('Crypto service not initialized')
    }
  })

  it('encrypt and decrypt fail before a session key', async () => {
    const c = await service(randomMaster())
    expect(() => c.encrypt({})).toThrow('Session key not established')
    expect(() => c.decrypt({ t: 'encrypted', c: 'AAAA' })).toThrow('Session key not established')
  })

  it.each([
    ['a key of 31 bytes', encodeBase64(new Uint8Array(31).fill(9)), 'bad p size'],
    ['a key of 33 bytes', encodeBase64(new Uint8Array(33).fill(9)), 'bad p size'],
    ['text that is not Base64', 'not base64!', 'invalid encoding'],
    ['the zero point', encodeBase64(new Uint8Array(32)), 'Invalid content public key: shared secret is zero'],
    // a point of order 8 on the curve: the shared value is zero for every secret
    ['a low-order point', encodeBase64(hexToBytes('e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800')), 'shared secret is zero'],
  ])('a peer content key that is %s is refused', async (_name, key, message) => {
    const c = await service(randomMaster())
    expect(() => c.establishSessionKey(key)).toThrow(message)
    expect(c.hasSessionKey()).toBe(false)
  })

  it('init again starts over without a session key', async () => {
    const c = await service(randomMaster(), sodium.crypto_box_keypair().publicKey)
    await c.init(randomMaster())
    expect(() => c.encrypt({})).toThrow('Session key not established')
  })
})

describe('envelope shape', () => {
  it.each([
    [{ t: 'encrypted', c: 'x' }, true],
    [{ t: 'encrypted', c: 1 }, false],
    [{ t: 'Encrypted', c: 'x' }, false],
    [{ c: 'x' }, false],
    [null, false],
    ['{"t":"encrypted","c":"x"}', false],
  ])('%j is an envelope: %s', (value, expected) => {
    expect(isEnvelope(value)).toBe(expected)
  })
})
