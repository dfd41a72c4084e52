// A pause between frames shorter than this counts as time the page was busy with them.
export const BUSY_PAUSE_MS = 50

// How long the page has been busy with received frames, a running total: the handling of each
// frame with the microtasks it queued (where the views take in what it changed), and the pause
// before the next frame when that is short (the page was drawing meanwhile, or the next frame was
// already waiting). While frames come that fast, a backlog cannot be told from a fast stream; the
// caller's cap on its wait decides then.
export class FrameBusyMeter {
  private total = 0
  private lastEnd = -Infinity

  constructor(private readonly now: () => number) {}

  // A wait of `limit` ms from now that counts only the time the page was not busy with frames (an
  // answer may wait behind them), ending at `capAt` at the latest: the function returned tells how
  // much of it is left.
  waitFrom(limit: number, capAt: number): () => number {
    const startedAt = this.now()
    const busyAt = this.total
    return () => {
      const now = this.now()
      const free = now - startedAt - (this.total - busyAt)
      return Math.min(limit - free, capAt - now)
    }
  }

  frame(handle: () => void): void {
    const started = this.now()
    const pause = started - this.lastEnd
    if (pause > 0 && pause < BUSY_PAUSE_MS) this.total += pause
    try {
      handle()
    } finally {
      const ended = this.now()
      this.total += ended - started
      this.lastEnd = ended
      queueMicrotask(() => {
        const drawn = this.now()
        this.total += drawn - ended
        this.lastEnd = drawn
      })
    }
  }
}
