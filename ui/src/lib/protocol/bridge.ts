import type { ChannelDescriptor, EventFrame, RequestFrame, ResponseFrame } from './frames'

export const REQUEST_TIMEOUT_MS = 120_000

export type SendFn = (text: string) => void
export type EventHandler<T = unknown> = (data: T) => void

interface PendingRequest {
  resolve: (value: unknown) => void
  reject: (error: Error) => void
  timer: ReturnType<typeof setTimeout>
}

// Error texts may be any JSON value; JSON text keeps objects readable instead of "[object Object]".
function errorText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value === undefined) return 'undefined'
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}

function asError(thrown: unknown): Error {
  return thrown instanceof Error ? thrown : new Error(errorText(thrown))
}

export class Bridge {
  private pending = new Map<string, PendingRequest>()
  private eventHandlers = new Map<string, Set<EventHandler>>()
  private sendRaw: SendFn | null = null
  private counter = 0

  attach(send: SendFn): void {
    this.sendRaw = send
  }

  detach(): void {
    this.sendRaw = null
    const failed = [...this.pending.values()]
    this.pending.clear()
    for (const entry of failed) {
      clearTimeout(entry.timer)
      entry.reject(new Error('Bridge disconnected'))
    }
  }

  isAttached(): boolean {
    return this.sendRaw !== null
  }

  pendingCount(): number {
    return this.pending.size
  }

  invoke<T = unknown>(descriptor: ChannelDescriptor, params?: unknown): Promise<T> {
    const send = this.sendRaw
    if (!send) return Promise.reject(new Error('Bridge not connected'))

    const id = `br_${++this.counter}_${Date.now().toString(36)}`
    const frame: RequestFrame = { kind: 'request', id, channel: descriptor.channel }
    if (params !== undefined) frame.params = params

    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id)
        reject(new Error(`Bridge request timeout: ${descriptor.channel}`))
      }, REQUEST_TIMEOUT_MS)
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject, timer })
      try {
        send(JSON.stringify(frame))
      } catch (thrown) {
        // Nothing was written, so no response will come: drop the entry now.
        clearTimeout(timer)
        this.pending.delete(id)
        reject(asError(thrown))
      }
    })
  }

  on<T = unknown>(descriptor: ChannelDescriptor, handler: EventHandler<T>): () => void {
    let handlers = this.eventHandlers.get(descriptor.channel)
    if (!handlers) {
      handlers = new Set()
      this.eventHandlers.set(descriptor.channel, handlers)
    }
    const h = handler as EventHandler
    handlers.add(h)
    return () => {
      this.eventHandlers.get(descriptor.channel)?.delete(h)
    }
  }

  handleIncoming(frame: unknown): void {
    if (typeof frame !== 'object' || frame === null) return
    const kind = (frame as { kind?: unknown }).kind
    if (kind === 'response') this.handleResponse(frame as ResponseFrame)
    else if (kind === 'event') this.handleEvent(frame as EventFrame)
  }

  handleResponse(frame: ResponseFrame): void {
    const id = frame.id
    if (typeof id !== 'string') return
    const entry = this.pending.get(id)
    if (!entry) return
    this.pending.delete(id)
    clearTimeout(entry.timer)
    if (Object.prototype.hasOwnProperty.call(frame, 'error')) entry.reject(new Error(errorText(frame.error)))
    else entry.resolve(frame.result)
  }

  handleEvent(frame: EventFrame): void {
    const handlers = this.eventHandlers.get(frame.channel)
    if (!handlers || handlers.size === 0) return
    for (const handler of [...handlers]) {
      try {
        handler(frame.data)
      } catch (error) {
        console.error(`Bridge event handler error [${frame.channel}]:`, error)
      }
    }
  }
}

export const bridge = new Bridge()
