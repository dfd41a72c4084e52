import { afterEach, describe, expect, it, vi } from 'vitest'
import type { KovaboxGlobal } from './global'

type Handler = (payload: unknown) => void

// Holds live for the page's life: each test loads the modules afresh.
async function load() {
  vi.resetModules()
  const [held, ipc] = await Promise.all([import('./heldEvents'), import('./ipc')])
  return { ...held, ...ipc }
}

// The shell's side: one listen per call; `queued` is handed to the first listener of its event
// right after the listen is answered, as the shell does with events it queued for the page.
function installShell({ queued = {}, failListen = false }: { queued?: Record<string, unknown[]>; failListen?: boolean } = {}) {
  const handlers = new Map<string, Set<Handler>>()
  const fake: KovaboxGlobal = {
    label: 'main',
    platform: 'linux',
    crashReports: false,
    invoke: vi.fn(async () => null),
    listen: vi.fn(async (event: string, handler: Handler) => {
      if (failListen) throw 'listen refused'
      if (!handlers.has(event)) handlers.set(event, new Set())
      handlers.get(event)!.add(handler)
      const pending = queued[event] ?? []
      delete queued[event]
      setTimeout(() => pending.forEach((p) => handler(p)))
      return () => handlers.get(event)!.delete(handler)
    }),
  }
  window.__KOVABOX__ = fake
  return { fake, fire: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)) }
}

const tick = () => new Promise((r) => setTimeout(r, 0))

afterEach(() => {
  delete window.__KOVABOX__
})

describe('a held event', () => {
  it('keeps what the shell queued until the first listener, which gets it before the live ones', async () => {
    const { fake, fire } = installShell({ queued: { 'sidecar:error': [{ kind: 'spawn_failed', fatal: true }] } })
    const { holdEvent, heldPayloads, listen } = await load()
    await holdEvent('sidecar:error')
    await tick()
    expect(heldPayloads('sidecar:error')).toEqual([{ kind: 'spawn_failed', fatal: true }])

    const first: unknown[] = []
    const unlisten = await listen('sidecar:error', (p) => first.push(p))
    expect(first).toEqual([{ kind: 'spawn_failed', fatal: true }])
    expect(heldPayloads('sidecar:error')).toEqual([])
    const second: unknown[] = []
    await listen('sidecar:error', (p) => second.push(p))
    fire('sidecar:error', { kind: 'startup_crash' })
    expect(first).toEqual([{ kind: 'spawn_failed', fatal: true }, { kind: 'startup_crash' }])
    expect(second).toEqual([{ kind: 'startup_crash' }])
    unlisten()
    fire('sidecar:error', { kind: 'later' })
    expect(first).toHaveLength(2)
    expect(second).toHaveLength(2)
    // One listen with the shell, however many listeners the page has.
    expect(fake.listen).toHaveBeenCalledTimes(1)
  })

  it('leaves other events as they were', async () => {
    const { fake, fire } = installShell()
    const { holdEvent, listen } = await load()
    await holdEvent('sidecar:error')
    const seen: unknown[] = []
    await listen('update:progress', (p) => seen.push(p))
    fire('update:progress', 1)
    expect(seen).toEqual([1])
    expect(fake.listen).toHaveBeenCalledTimes(2)
  })

  it('that could not listen is forgotten: a later listen asks the shell itself', async () => {
    installShell({ failListen: true })
    const { holdEvent, heldPayloads, listen } = await load()
    await expect(holdEvent('sidecar:error')).rejects.toBe('listen refused')
    expect(heldPayloads('sidecar:error')).toEqual([])
    await expect(listen('sidecar:error', () => {})).rejects.toBe('listen refused')
    expect(window.__KOVABOX__!.listen).toHaveBeenCalledTimes(2)
  })

  it('outside the desktop shell: nothing to hold, listen rejects as before', async () => {
    const { holdEvent, listen } = await load()
    await expect(holdEvent('sidecar:error')).rejects.toThrow('not in the desktop shell')
    await expect(listen('sidecar:error', () => {})).rejects.toThrow('not in the desktop shell')
  })
})
