// A WebSocket stand-in for unit tests: records what is sent, lets the test drive every event.
export class FakeWebSocket {
  static readonly CONNECTING = 0
  static readonly OPEN = 1
  static readonly CLOSING = 2
  static readonly CLOSED = 3
  static created: FakeWebSocket[] = []

  readyState = FakeWebSocket.CONNECTING
  sent: string[] = []
  closed = false
  onopen: ((ev: Event) => void) | null = null
  onmessage: ((ev: MessageEvent) => void) | null = null
  onclose: ((ev: CloseEvent) => void) | null = null
  onerror: ((ev: Event) => void) | null = null

  constructor(readonly url: string) {
    FakeWebSocket.created.push(this)
  }

  static reset(): void {
    FakeWebSocket.created = []
  }

  static last(): FakeWebSocket {
    const ws = FakeWebSocket.created.at(-1)
    if (!ws) throw new Error('no socket made')
    return ws
  }

  send(text: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('not open')
    this.sent.push(text)
  }

  close(): void {
    if (this.closed) return
    this.closed = true
    this.readyState = FakeWebSocket.CLOSED
    // a real socket reports its close later, on the event loop
    queueMicrotask(() => this.onclose?.({ code: 1000, reason: '' } as CloseEvent))
  }

  open(): void {
    this.readyState = FakeWebSocket.OPEN
    this.onopen?.(new Event('open'))
  }

  receive(data: unknown): void {
    const text = typeof data === 'string' ? data : JSON.stringify(data)
    this.onmessage?.({ data: text } as MessageEvent)
  }

  peerClose(reason = '', code = 1006): void {
    this.closed = true
    this.readyState = FakeWebSocket.CLOSED
    this.onclose?.({ code, reason } as CloseEvent)
  }

  sentFrames(): unknown[] {
    return this.sent.map((s) => JSON.parse(s) as unknown)
  }
}

export function createFakeSocket(url: string): WebSocket {
  return new FakeWebSocket(url) as unknown as WebSocket
}
