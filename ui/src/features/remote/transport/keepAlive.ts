// Keeps an open connection honest: heartbeats whose answer has a deadline, a cut after a long
// silence, and a quick probe when the page comes back. Closing the socket is all it does; the
// transport then reconnects as after any close.
export const HEARTBEAT_INTERVAL_MS = 15_000
export const HEARTBEAT_DEADLINE_MS = 30_000
export const PROBE_DEADLINE_MS = 1_500
export const DEAD_CHECK_INTERVAL_MS = 10_000
export const DEAD_SILENCE_MS = 60_000

const OPEN = 1

export interface WatchedConnection {
  stopped(): boolean
  socket(): WebSocket | null
  sendClear(frame: unknown): void
  warn(text: string): void
}

export class KeepAlive {
  private lastMessageReceived = 0
  private pendingHeartbeatAt: number | null = null
  private deadConnectionTimer: ReturnType<typeof setInterval> | null = null
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null
  private activeProbeTimer: ReturnType<typeof setTimeout> | null = null

  constructor(private readonly link: WatchedConnection) {}

  // The socket has just opened.
  start(): void {
    this.lastMessageReceived = Date.now()
    this.pendingHeartbeatAt = null
    this.stopTimers()
    this.heartbeatTimer = setInterval(() => this.heartbeatTick(), HEARTBEAT_INTERVAL_MS)
    this.deadConnectionTimer = setInterval(() => {
      if (this.link.stopped()) return
      if (Date.now() - this.lastMessageReceived > DEAD_SILENCE_MS) {
        this.link.warn('dead connection detected, reconnecting')
        this.link.socket()?.close()
      }
    }, DEAD_CHECK_INTERVAL_MS)
  }

  // The socket is gone or the transport stopped.
  stop(): void {
    this.cancelProbe()
    this.pendingHeartbeatAt = null
    this.stopTimers()
  }

  cancelProbe(): void {
    if (this.activeProbeTimer !== null) clearTimeout(this.activeProbeTimer)
    this.activeProbeTimer = null
  }

  heard(): void {
    this.lastMessageReceived = Date.now()
  }

  acknowledged(): void {
    this.pendingHeartbeatAt = null
  }

  // A heartbeat out of turn; no answer within the deadline closes the socket.
  probe(): void {
    this.cancelProbe()
    const t = Date.now()
    if (this.pendingHeartbeatAt === null) this.pendingHeartbeatAt = t
    this.link.sendClear({ type: 'heartbeat' })
    this.activeProbeTimer = setTimeout(() => {
      this.activeProbeTimer = null
      if (this.link.stopped()) return
      if (this.pendingHeartbeatAt !== null && this.pendingHeartbeatAt <= t) {
        this.link.warn('active probe timeout, forcing reconnect')
        this.link.socket()?.close()
      }
    }, PROBE_DEADLINE_MS)
  }

  private stopTimers(): void {
    if (this.heartbeatTimer !== null) clearInterval(this.heartbeatTimer)
    if (this.deadConnectionTimer !== null) clearInterval(this.deadConnectionTimer)
    this.heartbeatTimer = null
    this.deadConnectionTimer = null
  }

  private heartbeatTick(): void {
    if (this.link.stopped()) return
    const ws = this.link.socket()
    if (!ws || ws.readyState !== OPEN) return
    if (this.pendingHeartbeatAt !== null && Date.now() - this.pendingHeartbeatAt > HEARTBEAT_DEADLINE_MS) {
      this.link.warn('heartbeat ack timeout, reconnecting')
      ws.close()
      return
    }
    this.link.sendClear({ type: 'heartbeat' })
    if (this.pendingHeartbeatAt === null) this.pendingHeartbeatAt = Date.now()
  }
}
