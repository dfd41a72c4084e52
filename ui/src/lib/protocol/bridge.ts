import type { ChannelDescriptor, EventFrame, RequestFrame, ResponseFrame } from './frames'
import { checkEvent, checkResult } from './schemas'
import type { Checked } from './schemas/shape'

export const REQUEST_TIMEOUT_MS = 120_000

export type SendFn = (text: string) => void
export type EventHandler<T = unknown> = (data: T) => void

interface PendingRequest {
  channel: string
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
  // Channels whose data did not fit its shape once already: each is logged once.
  private misfitChannels = new Set<string>()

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
      this.pending.set(id, { channel: descriptor.channel, resolve: resolve as (value: unknown) => void, reject, timer })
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
    else {
      const result = this.checked(entry.channel, 'result', () => checkResult(entry.channel, frame.result))
      if (result) entry.resolve(result.value)
      else entry.reject(new Error(`Unreadable result: ${entry.channel}`))
    }
  }

  // The value as its channel's shape has it; null when even that could not be made.
  private checked(channel: string, what: string, run: () => Checked<unknown>): Checked<unknown> | null {
    let result: Checked<unknown> | null
    try {
      result = run()
    } catch (error) {
      console.error(`Bridge could not read the ${what} of ${channel}:`, error)
      return null
    }
    if (result.misfits.length > 0 && !this.misfitChannels.has(channel)) {
      this.misfitChannels.add(channel)
      console.warn(`Bridge: the ${what} of ${channel} did not fit; replaced: ${result.misfits.join('; ')}`)
    }
    return result
  }

  handleEvent(frame: EventFrame): void {
    const handlers = this.eventHandlers.get(frame.channel)
    if (!handlers || handlers.size === 0) return
    const data = this.checked(frame.channel, 'data', () => checkEvent(frame.channel, frame.data))
    if (!data) return
    for (const handler of [...handlers]) {
      try {
        handler(data.value)
      } catch (error) {
        console.error(`Bridge event handler error [${frame.channel}]:`, error)
      }
    }
  }
}

export const bridge = new Bridge()
