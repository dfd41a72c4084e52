// One encrypted connection to a remote sidecar, whichever the route: it connects and retries,
// queues what the page sends while it is not connected, and hands the page only frames that
// decrypt and were not seen before. The routes (direct, relay) say how envelopes are framed.
import { createStore } from '../../../lib/store'
import type { TransportState } from '../../../lib/transport'
import { unhookAndClose } from '../../../lib/transport/closeSocket'
import { onPageReturn } from '../../../lib/transport/pageReturn'
import { FrameBusyMeter } from '../../../lib/transport/frameTiming'
import { CryptoService, envelopeNonce, isEnvelope, type AuthToken, type EncryptedEnvelope } from '../crypto/cryptoService'
import { KeepAlive } from './keepAlive'
import { NonceWindow } from './nonceWindow'

export const MAX_RETRIES = 10
export const FIRST_RETRY_DELAY_MS = 1_000
export const MAX_RETRY_DELAY_MS = 30_000
export const CONNECT_TIMEOUT_MS = 5_000
export const QUEUE_LIMIT = 100

const OPEN = 1

export function retryDelay(retriesMade: number): number {
  return Math.min(FIRST_RETRY_DELAY_MS * 2 ** retriesMade, MAX_RETRY_DELAY_MS)
}

export interface RemoteTransportDeps {
  createSocket?: (url: string) => WebSocket
  // A clock in ms.
  now?: () => number
}

type Timer = ReturnType<typeof setTimeout>
type Handler<T> = (value: T) => void

export abstract class RemoteTransport {
  protected abstract readonly tag: string
  private ws: WebSocket | null = null
  protected readonly crypto = new CryptoService()
  private readonly state = createStore<TransportState>('disconnected')
  private readonly messageHandlers = new Set<Handler<unknown>>()
  private retryCount = 0
  private retryTimer: Timer | null = null
  private stopped = false
  private pendingMessages: unknown[] = []
  private connectTimer: Timer | null = null
  private stopPageReturn: (() => void) | null = null
  private nonces = new NonceWindow()
  private readonly createSocket: (url: string) => WebSocket
  private readonly now: () => number
  private readonly busy: FrameBusyMeter
  private readonly keepAlive: KeepAlive

  protected constructor(
    private readonly remoteContentPubKey: string,
    private readonly masterSecretHex: string,
    deps: RemoteTransportDeps,
  ) {
    this.createSocket = deps.createSocket ?? ((url) => new WebSocket(url))
    this.now = deps.now ?? (() => Date.now())
    const busy = (this.busy = new FrameBusyMeter(this.now))
    this.keepAlive = new KeepAlive(
      {
        stopped: () => this.stopped,
        socket: () => this.ws,
        sendClear: (frame) => this.sendClear(frame),
        warn: (text) => console.warn(`[${this.tag}] ${text}`),
        busyWait: (limit, capAt) => busy.waitFrom(limit, capAt),
      },
      this.now,
    )
  }

  protected abstract socketUrl(token: AuthToken): string
  protected abstract wrapOutgoing(envelopeText: string): string
  // The envelope inside an incoming protocol frame, or null when the frame carries none.
  protected abstract unwrapIncoming(frame: Record<string, unknown>): unknown
  protected handleControlFrame(_frame: Record<string, unknown>): boolean {
    return false
  }
  protected logClose(_reason: string): void {}

  async connect(): Promise<void> {
    this.stopped = false
    this.retryCount = 0
    await this.crypto.init(this.masterSecretHex)
    this.crypto.establishSessionKey(this.remoteContentPubKey)
    this.attachVisibilityListeners()
    this.doConnect()
  }

  disconnect(): void {
    this.stopped = true
    this.keepAlive.stop()
    this.detachVisibilityListeners()
    this.clearTimer('connectTimer')
    this.clearTimer('retryTimer')
    this.teardownSocket()
    this.updateState('disconnected')
  }

  send(message: unknown): void {
    if (this.state.getState() !== 'connected' || !this.ws) {
      if (this.pendingMessages.length >= QUEUE_LIMIT) this.pendingMessages.shift()
      this.pendingMessages.push(message)
      return
    }
    this.sendEncrypted(message)
  }

  onMessage(handler: Handler<unknown>): () => void {
    this.messageHandlers.add(handler)
    return () => {
      this.messageHandlers.delete(handler)
    }
  }

  getState(): TransportState {
    return this.state.getState()
  }

  // One failing listener does not keep the others from hearing the change.
  onStateChange(handler: Handler<TransportState>): () => void {
    return this.state.subscribe((next) => {
      try {
        handler(next)
      } catch (error) {
        console.error(`[${this.tag}] state handler failed:`, error)
      }
    })
  }

  queuedCount(): number {
    return this.pendingMessages.length
  }

  // Frames queued for requests the page has already given up on must not go out later.
  clearQueue(): void {
    this.pendingMessages = []
  }

  protected updateState(next: TransportState): void {
    this.state.setState(next)
  }

  private clearTimer(name: 'connectTimer' | 'retryTimer'): void {
    const timer = this[name]
    if (timer !== null) clearTimeout(timer)
    this[name] = null
  }

  private teardownSocket(): void {
    const ws = this.ws
    if (!ws) return
    this.ws = null
    unhookAndClose(ws)
  }

  private doConnect(): void {
    if (this.stopped) return
    // An attempt supersedes a retry that is still waiting: one attempt at a time.
    this.clearTimer('retryTimer')
    this.teardownSocket()
    this.updateState('connecting')
    let ws: WebSocket
    try {
      ws = this.createSocket(this.socketUrl(this.crypto.createAuthToken()))
    } catch {
      this.scheduleRetry()
      return
    }
    this.ws = ws
    this.nonces = new NonceWindow()
    this.clearTimer('connectTimer')
    this.connectTimer = setTimeout(() => {
      this.connectTimer = null
      if (this.ws !== ws) return
      console.warn(`[${this.tag}] connection attempt timed out`)
      ws.close()
    }, CONNECT_TIMEOUT_MS)
    ws.onopen = () => this.onOpen(ws)
    ws.onmessage = (event: MessageEvent) => {
      if (this.ws !== ws) return
      this.busy.frame(() => this.handleMessage(event.data))
    }
    ws.onclose = (event: CloseEvent) => this.onClose(ws, event.reason)
    ws.onerror = () => {
      // every outcome is handled on close
    }
  }

  private onOpen(ws: WebSocket): void {
    this.clearTimer('connectTimer')
    if (this.ws !== ws) {
      ws.close()
      return
    }
    this.retryCount = 0
    this.keepAlive.start()
    this.updateState('connected')
    const queued = this.pendingMessages
    this.pendingMessages = []
    for (const message of queued) this.sendEncrypted(message)
  }

  private onClose(ws: WebSocket, reason: string): void {
    this.clearTimer('connectTimer')
    this.keepAlive.cancelProbe()
    if (this.ws !== ws) return
    this.ws = null
    this.keepAlive.stop()
    if (this.stopped) return
    this.logClose(reason)
    this.updateState('disconnected')
    this.scheduleRetry()
  }

  private scheduleRetry(): void {
    if (this.stopped) return
    if (this.retryCount >= MAX_RETRIES) {
      this.updateState('error')
      return
    }
    const wait = retryDelay(this.retryCount)
    this.clearTimer('retryTimer')
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null
      this.retryCount++
      if (!this.stopped) this.doConnect()
    }, wait)
  }

  private sendEncrypted(message: unknown): void {
    const ws = this.ws
    if (!ws || ws.readyState !== OPEN) return
    ws.send(this.wrapOutgoing(JSON.stringify(this.crypto.encrypt(message))))
  }

  private sendClear(frame: unknown): void {
    try {
      this.ws?.send(JSON.stringify(frame))
    } catch {
      // a failed heartbeat shows as a missing answer
    }
  }

  private handleMessage(data: unknown): void {
    this.keepAlive.heard()
    let frame: unknown
    try {
      frame = JSON.parse(typeof data === 'string' ? data : String(data))
    } catch {
      return
    }
    if (typeof frame !== 'object' || frame === null || Array.isArray(frame)) return
    const record = frame as Record<string, unknown>
    if (record.type === 'heartbeat_ack') {
      this.keepAlive.acknowledged()
      return
    }
    if (this.handleControlFrame(record)) return
    const envelope = this.unwrapIncoming(record)
    if (!isEnvelope(envelope)) return
    const inner = this.open(envelope)
    if (inner === undefined) return
    for (const handler of [...this.messageHandlers]) {
      try {
        handler(inner)
      } catch (error) {
        console.error(`[${this.tag}] message handler failed:`, error)
      }
    }
  }

  // The decrypted frame, or undefined for one that must not reach the page.
  private open(envelope: EncryptedEnvelope): unknown {
    const nonce = envelopeNonce(envelope)
    if (nonce === null) return undefined
    let inner: unknown
    try {
      inner = this.crypto.decrypt(envelope)
    } catch {
      return undefined
    }
    // Counted only once it decrypted, so garbage cannot push real nonces out of the window.
    if (this.nonces.seen(nonce)) return undefined
    if (typeof inner !== 'object' || inner === null) return undefined
    // The desktop serves no requests: a peer's request frame has nothing to answer it.
    if ((inner as { kind?: unknown }).kind === 'request') return undefined
    return inner
  }

  private probeOrReconnect = (): void => {
    if (this.stopped) return
    const ws = this.ws
    if (!ws || ws.readyState !== OPEN || this.state.getState() !== 'connected') {
      this.doConnect()
      return
    }
    this.keepAlive.probe()
  }

  private attachVisibilityListeners(): void {
    this.stopPageReturn ??= onPageReturn(this.probeOrReconnect)
  }

  private detachVisibilityListeners(): void {
    this.stopPageReturn?.()
    this.stopPageReturn = null
  }
}
