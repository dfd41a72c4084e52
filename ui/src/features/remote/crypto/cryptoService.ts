import { blake2b } from 'blakejs'
import nacl from 'tweetnacl'
import { decodeBase64, encodeBase64, hexToBytes, utf8Decode, utf8Encode } from './encoding'

export const AUTH_SUBKEY_ID = 1
export const AUTH_CONTEXT = 'kovaauth'
export const CONTENT_SUBKEY_ID = 2
export const CONTENT_CONTEXT = 'kovacont'
// blakejs takes salt and personalisation since 1.2; its type declarations stop at the key.
const blake2bSalted = blake2b as unknown as (input: Uint8Array, key: Uint8Array, outlen: number, salt: Uint8Array, personal: Uint8Array) => Uint8Array

const NONCE_BYTES = 24
const TAG_BYTES = 16

export interface AuthToken {
  payload: { publicKey: string; timestamp: string }
  signature: string
}

export interface EncryptedEnvelope {
  t: 'encrypted'
  c: string
}

export interface KeyPair {
  publicKey: Uint8Array
  secretKey: Uint8Array
}

export const DECRYPTION_FAILED = 'Decryption failed: invalid ciphertext or key'

// crypto_kdf_derive_from_key: keyed BLAKE2b of nothing, the subkey id as salt, the context as personalisation.
export function deriveSubkey(masterSecret: Uint8Array, subkeyId: number, context: string): Uint8Array {
  const salt = new Uint8Array(16)
  let id = BigInt(subkeyId)
  for (let i = 0; i < 8; i++) {
    salt[i] = Number(id & 0xffn)
    id >>= 8n
  }
  const personal = new Uint8Array(16)
  personal.set(utf8Encode(context).subarray(0, 8))
  return blake2bSalted(new Uint8Array(0), masterSecret, 32, salt, personal)
}

export function parseMasterSecret(hex: string): Uint8Array {
  if (typeof hex !== 'string' || !/^[0-9a-fA-F]{64}$/.test(hex)) {
    throw new Error('Master secret must be a 32-byte hex string')
  }
  return hexToBytes(hex)
}

export function isEnvelope(value: unknown): value is EncryptedEnvelope {
  if (typeof value !== 'object' || value === null) return false
  const v = value as { t?: unknown; c?: unknown }
  return v.t === 'encrypted' && typeof v.c === 'string'
}

function allZero(bytes: Uint8Array): boolean {
  let acc = 0
  for (const b of bytes) acc |= b
  return acc === 0
}

export class CryptoService {
  private masterSecret: Uint8Array | null = null
  private authKeyPair: KeyPair | null = null
  private contentKeyPair: KeyPair | null = null
  private sessionKey: Uint8Array | null = null

  // Asynchronous for its callers; the work itself is synchronous.
  init(masterSecretHex: string): Promise<void> {
    try {
      this.initSync(masterSecretHex)
      return Promise.resolve()
    } catch (error) {
      return Promise.reject(error as Error)
    }
  }

  initSync(masterSecretHex: string): void {
    const master = parseMasterSecret(masterSecretHex)
    this.masterSecret = master
    this.authKeyPair = nacl.sign.keyPair.fromSeed(deriveSubkey(master, AUTH_SUBKEY_ID, AUTH_CONTEXT))
    const contentSecret = deriveSubkey(master, CONTENT_SUBKEY_ID, CONTENT_CONTEXT)
    this.contentKeyPair = { publicKey: nacl.scalarMult.base(contentSecret), secretKey: contentSecret }
    this.sessionKey = null
  }

  getMasterSecret(): Uint8Array {
    if (!this.masterSecret) throw new Error('Crypto service not initialized')
    return this.masterSecret
  }

  getAuthKeyPair(): KeyPair {
    if (!this.authKeyPair) throw new Error('Crypto service not initialized')
    return this.authKeyPair
  }

  getContentKeyPair(): KeyPair {
    if (!this.contentKeyPair) throw new Error('Crypto service not initialized')
    return this.contentKeyPair
  }

  getAuthPublicKeyBase64(): string {
    return encodeBase64(this.getAuthKeyPair().publicKey)
  }

  getContentPublicKeyBase64(): string {
    return encodeBase64(this.getContentKeyPair().publicKey)
  }

  createAuthToken(now: Date = new Date()): AuthToken {
    const keys = this.getAuthKeyPair()
    const payload = { publicKey: encodeBase64(keys.publicKey), timestamp: now.toISOString() }
    const signature = nacl.sign.detached(utf8Encode(JSON.stringify(payload)), keys.secretKey)
    return { payload, signature: encodeBase64(signature) }
  }

  establishSessionKey(peerContentPubKeyBase64: string): void {
    const keys = this.getContentKeyPair()
    const peer = decodeBase64(peerContentPubKeyBase64)
    const shared = nacl.scalarMult(keys.secretKey, peer)
    // A low-order peer key gives an all-zero secret that anyone could compute.
    if (allZero(shared)) throw new Error('Invalid content public key: shared secret is zero')
    this.sessionKey = shared
  }

  hasSessionKey(): boolean {
    return this.sessionKey !== null
  }

  encrypt(message: unknown): EncryptedEnvelope {
    return this.encryptText(JSON.stringify(message))
  }

  encryptText(text: string): EncryptedEnvelope {
    const key = this.requireSessionKey()
    const nonce = nacl.randomBytes(NONCE_BYTES)
    const box = nacl.secretbox(utf8Encode(text), nonce, key)
    const packed = new Uint8Array(NONCE_BYTES + box.length)
    packed.set(nonce)
    packed.set(box, NONCE_BYTES)
    return { t: 'encrypted', c: encodeBase64(packed) }
  }

  decrypt(envelope: EncryptedEnvelope): unknown {
    return JSON.parse(this.decryptText(envelope))
  }

  decryptText(envelope: EncryptedEnvelope): string {
    const key = this.requireSessionKey()
    let packed: Uint8Array
    try {
      packed = decodeBase64(envelope.c)
    } catch {
      throw new Error(DECRYPTION_FAILED)
    }
    if (packed.length < NONCE_BYTES + TAG_BYTES) throw new Error(DECRYPTION_FAILED)
    const opened = nacl.secretbox.open(packed.subarray(NONCE_BYTES), packed.subarray(0, NONCE_BYTES), key)
    if (!opened) throw new Error(DECRYPTION_FAILED)
    return utf8Decode(opened)
  }

  private requireSessionKey(): Uint8Array {
    if (!this.sessionKey) throw new Error('Session key not established')
    return this.sessionKey
  }
}

// The nonce of an envelope, as text, for replay checks; null when the envelope is too short to hold one.
export function envelopeNonce(envelope: EncryptedEnvelope): string | null {
  return envelope.c.length >= 32 ? envelope.c.slice(0, 32) : null
}
