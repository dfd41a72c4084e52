// Nonces remembered per connection for replay checks: two generations of this many.
export const NONCE_WINDOW = 50_000

// Remembers the nonces seen on one connection; a frame whose nonce came before is a replay.
export class NonceWindow {
  private current = new Set<string>()
  private previous = new Set<string>()

  seen(nonce: string): boolean {
    if (this.current.has(nonce) || this.previous.has(nonce)) return true
    if (this.current.size >= NONCE_WINDOW) {
      this.previous = this.current
      this.current = new Set()
    }
    this.current.add(nonce)
    return false
  }
}
