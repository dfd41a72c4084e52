// Keeps an open connection honest: heartbeats whose answer has a deadline, a cut after a long
// silence, and a quick probe when the page comes back. Closing the socket is all it does; the
// transport then reconnects as after any close.
export const HEARTBEAT_INTERVAL_MS = 15_000
export const HEARTBEAT_DEADLINE_MS = 30_000
export const PROBE_DEADLINE_MS = 1_500
export const DEAD_CHECK_INTERVAL_MS = 10_000
export const DEAD_SILENCE_MS = 60_000
// However busy the page is with frames, a heartbeat stays unanswered no longer than this.
export const HEARTBEAT_WAIT_CAP_MS = 60_000

const OPEN = 1

export interface WatchedConnection {
  stopped(): boolean
  socket(): WebSocket | null
  sendClear(frame: unknown): void
  warn(text: string): void
  // A wait of `limit` ms from now counting only the time the page was not busy with received
  // frames, ending at `capAt` at the latest; the function returned tells how much is left.
  busyWait(limit: number, capAt: number): () => number
}

// The deadlines count the time the page could have read the answer: time it was busy with frames,
// while the answer may wait behind them, is not counted, up to the cap from the oldest unanswered
// heartbeat.
export class KeepAlive {
  private lastMessageReceived = 0
  private pendingHeartbeatAt: number | null = null
  // What is left of the pending heartbeat's deadline.
  private pendingLeft: () => number = () => HEARTBEAT_DEADLINE_MS
  private deadConnectionTimer: ReturnType<typeof setInterval> | null = null
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null
  private activeProbeTimer: ReturnType<typeof setTimeout> | null = null

  constructor(
    private readonly link: WatchedConnection,
    private readonly now: () => number = () => Date.now(),
  ) {}

  // The socket has just opened.
  start(): void {
    this.lastMessageReceived = this.now()
    this.pendingHeartbeatAt = null
    this.stopTimers()
    this.heartbeatTimer = setInterval(() => this.heartbeatTick(), HEARTBEAT_INTERVAL_MS)
    this.deadConnectionTimer = setInterval(() => {
      if (this.link.stopped()) return
      if (this.now() - this.lastMessageReceived > DEAD_SILENCE_MS) {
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
    this.lastMessageReceived = this.now()
  }

  acknowledged(): void {
    this.pendingHeartbeatAt = null
  }

  // A heartbeat out of turn; no answer within the deadline closes the socket.
  probe(): void {
    this.cancelProbe()
    const t = this.now()
    const left = this.link.busyWait(PROBE_DEADLINE_MS, this.markPending(t) + HEARTBEAT_WAIT_CAP_MS)
    this.link.sendClear({ type: 'heartbeat' })
    const check = () => {
      this.activeProbeTimer = null
      if (this.link.stopped()) return
      const pendingAt = this.pendingHeartbeatAt
      if (pendingAt === null || pendingAt > t) return
      const wait = left()
      if (wait > 0) {
        this.activeProbeTimer = setTimeout(check, wait)
        return
      }
      this.link.warn('active probe timeout, forcing reconnect')
      this.link.socket()?.close()
    }
    this.activeProbeTimer = setTimeout(check, PROBE_DEADLINE_MS)
  }

  // The oldest unanswered heartbeat's time, `at` if none was waiting.
  private markPending(at: number): number {
    if (this.pendingHeartbeatAt !== null) return this.pendingHeartbeatAt
    this.pendingHeartbeatAt = at
    this.pendingLeft = this.link.busyWait(HEARTBEAT_DEADLINE_MS, at + HEARTBEAT_WAIT_CAP_MS)
    return at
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
    if (this.pendingHeartbeatAt !== null && this.pendingLeft() < 0) {
      this.link.warn('heartbeat ack timeout, reconnecting')
      ws.close()
      return
    }
    this.link.sendClear({ type: 'heartbeat' })
    this.markPending(this.now())
  }
}
