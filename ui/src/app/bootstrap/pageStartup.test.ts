import { afterEach, describe, expect, it, vi } from 'vitest'
import type { KovaboxGlobal } from '../../shell/global'

type Handler = (payload: unknown) => void

const REMOTE = { id: 'r1', name: 'h', routeType: 'tunnel', endpoint: 'wss://h/remote', sidecarDeviceId: 'd', sidecarContentPubKey: 'k', pairedAt: '' }
const LAN = { ...REMOTE, id: 'l1', routeType: 'lan' }

// The entry's questions run once per page: each test loads the modules afresh.
async function load() {
  vi.resetModules()
  const [startup, ipc] = await Promise.all([import('./pageStartup'), import('../../shell/ipc')])
  return { ...startup, listen: ipc.listen }
}

interface Setup {
  paired?: unknown
  readError?: string
  queuedErrors?: unknown[]
}

// The shell's side, in its order: a listen is answered, then the events it queued for the page
// are handed over, and only then the answers of later calls.
function installShell({ paired = { activeId: null, sidecars: [] }, readError, queuedErrors = [] }: Setup = {}) {
  const order: string[] = []
  let queue: Promise<unknown> = Promise.resolve()
  const inOrder = <T>(step: () => T | Promise<T>): Promise<T> => {
    const next = queue.then(step)
    queue = next.catch(() => {})
    return next
  }
  const fake: KovaboxGlobal = {
    label: 'main',
    platform: 'linux',
    crashReports: false,
    invoke: vi.fn((cmd: string) => {
      order.push(cmd)
      return inOrder(() => {
        if (cmd === 'read_paired_sidecars') {
          if (readError) throw readError
          return paired
        }
        return null
      })
    }),
    listen: vi.fn((event: string, handler: Handler) => {
      order.push(`listen ${event}`)
      const answer = inOrder(() => () => {})
      if (event === 'sidecar:error') void inOrder(() => queuedErrors.forEach((p) => handler(p)))
      return answer
    }),
  }
  window.__KOVABOX__ = fake
  return { order }
}

const settle = () => new Promise((r) => setTimeout(r, 0))

afterEach(() => {
  delete window.__KOVABOX__
})

describe("the entry's start-up questions", () => {
  it('listen for sidecar failures first, then read the paired list and the deep links; the provider takes the answers once', async () => {
    const { order } = installShell({ paired: { activeId: null, sidecars: [REMOTE] } })
    const { askStartupQuestions, takeStartupAnswers } = await load()
    askStartupQuestions(() => {})
    askStartupQuestions(() => {})
    expect(order).toEqual(['listen sidecar:error', 'read_paired_sidecars', 'plugin:deep-link|get_current'])
    const answers = takeStartupAnswers()
    expect(await answers?.pairedSidecars).toEqual({ activeId: null, sidecars: [REMOTE] })
    expect(await answers?.deepLinks).toBeNull()
    expect(takeStartupAnswers()).toBeNull()
  })

  const cases: Array<[string, Setup, boolean]> = [
    ['no paired backend', {}, true],
    ['paired backends, none active', { paired: { activeId: null, sidecars: [REMOTE] } }, true],
    ['an active id that names no entry', { paired: { activeId: 'gone', sidecars: [REMOTE] } }, true],
    ['an active LAN entry (legacy, dropped)', { paired: { activeId: 'l1', sidecars: [LAN] } }, true],
    ['a list that cannot be read', { readError: 'failed to parse desktop-paired-sidecars.json' }, true],
    ['an active remote backend', { paired: { activeId: 'r1', sidecars: [REMOTE] } }, false],
    ['a fatal sidecar failure queued before the page', { queuedErrors: [{ kind: 'spawn_failed', fatal: true, exit_code: null }] }, false],
    ['a failure that is not fatal', { queuedErrors: [{ kind: 'startup_crash', fatal: false }] }, true],
  ]
  it.each(cases)('%s: local socket opened ahead = %s', async (_name, setup, opens) => {
    installShell(setup)
    const { askStartupQuestions } = await load()
    const openSocket = vi.fn()
    askStartupQuestions(openSocket)
    await settle()
    await settle()
    expect(openSocket).toHaveBeenCalledTimes(opens ? 1 : 0)
  })

  it('the store still hears the sidecar failure the entry held', async () => {
    installShell({ queuedErrors: [{ kind: 'dll_missing', fatal: true }] })
    const { askStartupQuestions, listen } = await load()
    askStartupQuestions(() => {})
    await settle()
    const seen: unknown[] = []
    await listen('sidecar:error', (p) => seen.push(p))
    expect(seen).toEqual([{ kind: 'dll_missing', fatal: true }])
  })

  it('outside the desktop shell the local socket opens ahead too', async () => {
    const { askStartupQuestions, takeStartupAnswers } = await load()
    const openSocket = vi.fn()
    askStartupQuestions(openSocket)
    await settle()
    expect(openSocket).toHaveBeenCalledTimes(1)
    await expect(takeStartupAnswers()?.pairedSidecars).rejects.toThrow('not in the desktop shell')
  })
})
