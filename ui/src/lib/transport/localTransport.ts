import { bridge as defaultBridge, type Bridge } from '../protocol/bridge'
import { createStore } from '../store'
import { getTransportMode } from './transportMode'
import { discardEarlySocket, SIDECAR_PORT, sidecarUrl, takeEarlySocket } from './earlySocket'
import { unhookAndClose } from './closeSocket'
import { onPageReturn } from './pageReturn'
import { FrameBusyMeter } from './frameTiming'

export { SIDECAR_PORT }

export type TransportState = 'disconnected' | 'connecting' | 'connected' | 'error'

export const FIRST_RECONNECT_DELAY_MS = 1_000
export const MAX_RECONNECT_DELAY_MS = 30_000
export const PING_INTERVAL_MS = 20_000
export const PONG_TIMEOUT_MS = 10_000
export const HEALTH_CHECK_PONG_TIMEOUT_MS = 3_000
// However busy the page is with frames, a ping stays unanswered no longer than this.
export const PONG_WAIT_CAP_MS = 60_000
export const FORCED_RECONNECT_SPACING_MS = 2_000
export const RAW_LOG_LIMIT = 200

const OPEN = 1
const CONNECTING = 0

export interface TransportDeps {
  createSocket?: (url: string) => WebSocket
  random?: () => number
  bridge?: Bridge
  // A monotonic clock in ms.
  now?: () => number
}

// Frames can be large and hold user text: log only their start and their length.
export function describeRawFrame(raw: string): string {
  const head = raw.length > RAW_LOG_LIMIT ? `${raw.slice(0, RAW_LOG_LIMIT)}…` : raw
  return `${head} (${raw.length} chars)`
}

type Timer = ReturnType<typeof setTimeout>

export class LocalTransport {
  private readonly url: string
  private readonly createSocket: (url: string) => WebSocket
  private readonly random: () => number
  private readonly bridge: Bridge
  private readonly now: () => number

  private ws: WebSocket | null = null
  private readonly state = createStore<TransportState>('disconnected')
  private shouldReconnect = true
  private halted = false
  private reconnectTimer: Timer | null = null
  private reconnectDelay = FIRST_RECONNECT_DELAY_MS
  private readonly maxReconnectDelay = MAX_RECONNECT_DELAY_MS
  private pingTimer: Timer | null = null
  private pongTimer: Timer | null = null
  private pingCounter = 0
  private pendingPingId: string | null = null
  // When the oldest ping still waiting for its pong went out, for the cap on the wait.
  private unansweredSince: number | null = null
  private readonly busy: FrameBusyMeter
  private stopPageReturn: (() => void) | null = null
  private lastForceReconnectAt = 0

  constructor(port: number = SIDECAR_PORT, deps: TransportDeps = {}) {
    this.url = sidecarUrl(port)
    this.createSocket = deps.createSocket ?? ((url) => new WebSocket(url))
    this.random = deps.random ?? Math.random
    this.bridge = deps.bridge ?? defaultBridge
    this.now = deps.now ?? (() => performance.now())
    this.busy = new FrameBusyMeter(this.now)
  }

  connect(force = false): void {
    if (this.halted) {
      console.warn('[transport] not connecting: the sidecar reported a fatal error')
      return
    }
    if (getTransportMode() === 'remote') {
      console.warn('[transport] local connect ignored while remote sidecar mode is active')
      return
    }
    if (!force && this.ws && (this.ws.readyState === OPEN || this.ws.readyState === CONNECTING)) return
    this.teardownSocket()
    this.shouldReconnect = true
    this.clearReconnectTimer()
    this.attachVisibilityRecovery()
    if (force) {
      this.setState('disconnected')
      this.reconnectDelay = FIRST_RECONNECT_DELAY_MS
    }
    this.setState('connecting')
    this.createWebSocket()
  }

  // A fatal sidecar error: nothing reconnects (not the provider's start either) until resume().
  // With a remote backend in use the announced state is the remote one's: it is left alone.
  halt(): void {
    this.halted = true
    if (getTransportMode() === 'remote') discardEarlySocket()
    else this.disconnect()
  }

  resume(): void {
    this.halted = false
  }

  disconnect(): void {
    // Remote mode or a halt: a socket the page's entry opened ahead must not linger either.
    discardEarlySocket()
    this.shouldReconnect = false
    this.clearReconnectTimer()
    this.reconnectDelay = FIRST_RECONNECT_DELAY_MS
    this.teardownSocket()
    this.detachVisibilityRecovery()
    this.setState('disconnected')
  }

  getState(): TransportState {
    return this.state.getState()
  }

  onStateChange(listener: (state: TransportState) => void): () => void {
    return this.state.subscribe((state) => listener(state))
  }

  publishExternalState(state: TransportState): void {
    this.setState(state)
  }

  private setState(state: TransportState): void {
    this.state.setState(state)
  }

  private clearReconnectTimer(): void {
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer)
      this.reconnectTimer = null
    }
  }

  private teardownSocket(): void {
    const ws = this.ws
    if (!ws) return
    this.ws = null
    unhookAndClose(ws)
    this.stopHeartbeat()
    this.bridge.detach()
  }

  private createWebSocket(): void {
    this.teardownSocket()
    // The socket the page's entry opened ahead, when it is still good; otherwise a new one.
    const early = takeEarlySocket(this.url)
    let ws: WebSocket
    try {
      ws = early ? early.socket : this.createSocket(this.url)
    } catch {
      this.setState('error')
      if (this.shouldReconnect) this.scheduleReconnect()
      return
    }
    this.ws = ws
    ws.onopen = () => {
      console.log('[transport] WebSocket connected')
      this.reconnectDelay = FIRST_RECONNECT_DELAY_MS
      this.bridge.attach((text) => {
        this.ws?.send(text)
      })
      this.setState('connected')
      this.startHeartbeat()
    }
    ws.onmessage = (event: MessageEvent) => this.onMessage(event.data)
    ws.onclose = () => {
      console.log('[transport] WebSocket closed, shouldReconnect:', this.shouldReconnect)
      this.stopHeartbeat()
      this.bridge.detach()
      if (this.ws === ws) this.ws = null
      this.setState('disconnected')
      if (this.shouldReconnect) this.scheduleReconnect()
    }
    ws.onerror = () => {
      console.log('[transport] WebSocket error')
      this.setState('error')
      if (this.shouldReconnect && this.reconnectTimer === null) this.scheduleReconnect()
    }
    early?.replay()
  }

  private onMessage(data: unknown): void {
    this.busy.frame(() => this.handleFrame(data))
  }

  private handleFrame(data: unknown): void {
    const raw = typeof data === 'string' ? data : String(data)
    try {
      const frame: unknown = JSON.parse(raw)
      if (typeof frame === 'object' && frame !== null && (frame as { kind?: unknown }).kind === 'pong') {
        const id = (frame as { id?: unknown }).id
        if (this.pendingPingId !== null && id === this.pendingPingId) {
          this.pendingPingId = null
          this.unansweredSince = null
          if (this.pongTimer !== null) clearTimeout(this.pongTimer)
          this.pongTimer = null
        }
        return
      }
      this.bridge.handleIncoming(frame)
    } catch (error) {
      console.error('Failed to parse WebSocket message:', describeRawFrame(raw), error)
    }
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer !== null) return
    const base = this.reconnectDelay
    const wait = base * (0.7 + this.random() * 0.6)
    this.reconnectDelay = Math.min(base * 2, this.maxReconnectDelay)
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null
      this.setState('connecting')
      this.createWebSocket()
    }, wait)
  }

  private startHeartbeat(): void {
    this.stopHeartbeat()
    this.pingTimer = setTimeout(() => this.sendPing(PONG_TIMEOUT_MS), PING_INTERVAL_MS)
  }

  private stopHeartbeat(): void {
    if (this.pingTimer !== null) clearTimeout(this.pingTimer)
    if (this.pongTimer !== null) clearTimeout(this.pongTimer)
    this.pingTimer = null
    this.pongTimer = null
    this.pendingPingId = null
    this.unansweredSince = null
  }

  private sendPing(pongTimeout: number): void {
    const ws = this.ws
    if (!ws || ws.readyState !== OPEN) return
    const id = `ping_${++this.pingCounter}`
    this.pendingPingId = id
    this.unansweredSince ??= this.now()
    try {
      ws.send(JSON.stringify({ kind: 'ping', id }))
    } catch {
      this.forceReconnect()
      return
    }
    if (this.pongTimer !== null) clearTimeout(this.pongTimer)
    this.awaitPong(pongTimeout)
    if (this.pingTimer !== null) clearTimeout(this.pingTimer)
    this.pingTimer = setTimeout(() => this.sendPing(PONG_TIMEOUT_MS), PING_INTERVAL_MS)
  }

  // Other frames do not count: a backend that streams events but no longer answers pings is
  // reconnected all the same. What counts is the time the page could have read the pong: time
  // it was busy with frames, while the pong may wait behind them, is added to the wait, up to the
  // cap from the oldest unanswered ping.
  private awaitPong(limit: number): void {
    const left = this.busy.waitFrom(limit, (this.unansweredSince ?? this.now()) + PONG_WAIT_CAP_MS)
    const arm = () => {
      const wait = left()
      if (wait > 0) {
        this.pongTimer = setTimeout(arm, wait)
        return
      }
      this.pongTimer = null
      console.warn('[transport] pong timeout, forcing reconnect')
      this.forceReconnect()
    }
    arm()
  }

  private forceReconnect(): void {
    if (!this.shouldReconnect) return
    const now = Date.now()
    if (now - this.lastForceReconnectAt < FORCED_RECONNECT_SPACING_MS) return
    this.lastForceReconnectAt = now
    this.clearReconnectTimer()
    this.teardownSocket()
    this.setState('disconnected')
    this.reconnectDelay = FIRST_RECONNECT_DELAY_MS
    this.setState('connecting')
    this.createWebSocket()
  }

  private healthCheck(): void {
    if (!this.shouldReconnect) return
    const ws = this.ws
    if (!ws) {
      this.forceReconnect()
      return
    }
    if (ws.readyState === CONNECTING) return
    if (ws.readyState !== OPEN) {
      this.forceReconnect()
      return
    }
    this.sendPing(HEALTH_CHECK_PONG_TIMEOUT_MS)
  }

  private attachVisibilityRecovery(): void {
    this.stopPageReturn ??= onPageReturn(() => this.healthCheck())
  }

  private detachVisibilityRecovery(): void {
    this.stopPageReturn?.()
    this.stopPageReturn = null
  }
}

export const localTransport = new LocalTransport()
