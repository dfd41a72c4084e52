import { Bridge } from '../lib/protocol/bridge'
import type { TransportState } from '../lib/transport/localTransport'
import { createAppStore } from '../store/createAppStore'
import type { AppStoreDeps } from '../store/storeCore'
import type { ChatTabsPeer } from '../store/peers'
import type { KeyValueStorage } from '../store/safeStorage'

export interface SentRequest {
  id: string
  channel: string
  params?: Record<string, unknown>
}

// The real Bridge with a scripted peer: requests are recorded and answered by the test.
export class FakeBackend {
  readonly bridge = new Bridge()
  readonly sent: SentRequest[] = []
  private auto = new Map<string, (params: Record<string, unknown> | undefined) => unknown>()

  attach(): void {
    this.bridge.attach((text) => {
      const frame = JSON.parse(text) as SentRequest
      this.sent.push(frame)
      const answer = this.auto.get(frame.channel)
      if (answer) queueMicrotask(() => this.respond(frame, answer(frame.params)))
    })
  }

  // Answer every later request of the channel automatically.
  answer(channel: string, fn: (params: Record<string, unknown> | undefined) => unknown): void {
    this.auto.set(channel, fn)
  }

  requests(channel?: string): SentRequest[] {
    return channel ? this.sent.filter((r) => r.channel === channel) : this.sent
  }

  last(channel: string): SentRequest {
    const list = this.requests(channel)
    if (list.length === 0) throw new Error(`no request on ${channel}`)
    return list[list.length - 1]
  }

  respond(request: SentRequest, result: unknown): void {
    this.bridge.handleIncoming({ kind: 'response', id: request.id, result })
  }

  fail(request: SentRequest, error: string): void {
    this.bridge.handleIncoming({ kind: 'response', id: request.id, error })
  }

  emit(channel: string, data: unknown): void {
    this.bridge.handleIncoming({ kind: 'event', channel, data })
  }
}

export class FakeTransport {
  state: TransportState = 'disconnected'
  disconnects = 0
  halts = 0
  private listeners = new Set<(s: TransportState) => void>()
  onStateChange(listener: (s: TransportState) => void) {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }
  getState() {
    return this.state
  }
  set(state: TransportState) {
    if (state === this.state) return
    this.state = state
    for (const l of [...this.listeners]) l(state)
  }
  halt() {
    this.halts += 1
    this.disconnect()
  }

  disconnect() {
    this.disconnects += 1
    this.set('disconnected')
  }
}

export class MemoryStorage implements KeyValueStorage {
  map = new Map<string, string>()
  getItem(key: string) {
    return this.map.get(key) ?? null
  }
  setItem(key: string, value: string) {
    this.map.set(key, value)
  }
  removeItem(key: string) {
    this.map.delete(key)
  }
}

export class FakeChatTabs implements ChatTabsPeer {
  tabs = new Map<string, string[]>()
  calls: string[] = []
  clearAll() {
    this.calls.push('clearAll')
    this.tabs.clear()
  }
  removeTab(sessionId: string) {
    this.calls.push(`remove:${sessionId}`)
    for (const [cwd, ids] of this.tabs)
      this.tabs.set(
        cwd,
        ids.filter((id) => id !== sessionId),
      )
  }
  openTab(cwd: string, sessionId: string) {
    this.calls.push(`open:${sessionId}`)
    this.tabs.set(cwd, [...(this.tabs.get(cwd) ?? []), sessionId])
  }
  tabIdsOf(cwd: string) {
    return this.tabs.get(cwd) ?? []
  }
  updatePendingOperationMessage(agent: string, message: string) {
    this.calls.push(`pending:${agent}:${message}`)
  }
}

export function makeStore(overrides: Partial<AppStoreDeps> = {}, stored: Record<string, string> = {}) {
  const backend = new FakeBackend()
  const transport = new FakeTransport()
  const storage = new MemoryStorage()
  for (const [k, v] of Object.entries(stored)) storage.setItem(k, v)
  const toasts: Array<{ kind: string; title: string; options?: Record<string, unknown> }> = []
  const opened: Array<string | undefined> = []
  const shellHandlers = new Map<string, (payload: unknown) => void>()
  const chatTabs = new FakeChatTabs()
  const terminals = {
    cleared: 0,
    clearBackendScopedState() {
      this.cleared += 1
    },
  }
  let n = 0
  const deps: AppStoreDeps = {
    bridge: backend.bridge,
    transport,
    storage,
    toast: {
      info: (title, options) => toasts.push({ kind: 'info', title, options }),
      warning: (title, options) => toasts.push({ kind: 'warning', title, options }),
      error: (title, options) => toasts.push({ kind: 'error', title, options }),
    },
    t: (key, options) => (options && Object.keys(options).length ? `${key} ${JSON.stringify(options)}` : key),
    hasTranslation: (key) => /^chat\.sidecarError\.(spawn_failed|startup_crash|dll_missing|cpu_unsupported)$/.test(key),
    openSettings: (tab) => opened.push(tab),
    listenShell: (event, handler) => shellHandlers.set(event, handler),
    randomId: () => `u${++n}`,
    now: () => 1000 + n,
    peers: { chatTabs, terminals },
    ...overrides,
  }
  const store = createAppStore(deps)
  const counter = { notifications: 0 }
  store.subscribe(() => {
    counter.notifications += 1
  })
  return {
    store,
    backend,
    transport,
    storage,
    toasts,
    opened,
    shellHandlers,
    chatTabs,
    terminals,
    counter,
    state: () => store.getState(),
    connect() {
      backend.attach()
      transport.set('connected')
    },
  }
}

export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve()
}
