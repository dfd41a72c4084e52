import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { WAIT_LIMIT_MS } from '../../testing/waitLimit'

const loads = vi.hoisted(() => ({ markdown: 0, list: 0, team: 0, panel: 0 }))
// With `hold` set, the message list's load waits for the test to end it.
const listLoad = vi.hoisted(() => ({ hold: false, end: (_failed: boolean) => {} }))

async function freshModules() {
  vi.resetModules()
  vi.doMock('../../features/chat', () => ({
    loadMessageList: () => {
      loads.list++
      if (!listLoad.hold) return Promise.resolve()
      return new Promise<void>((resolve, reject) => {
        listLoad.end = (failed) => (failed ? reject(new Error('chunk failed')) : resolve())
      })
    },
  }))
  vi.doMock('../../components/markdown', () => ({
    loadMarkdown: () => (loads.markdown++, Promise.resolve()),
  }))
  vi.doMock('../../features/team', () => {
    loads.team++
    return { ChannelView: () => null }
  })
  vi.doMock('../../features/workspace/tree/WorkspacePanel', () => {
    loads.panel++
    return { WorkspacePanel: () => null }
  })
  const transport = await import('../../lib/transport')
  const deferred = await import('../../lib/deferred')
  const behind = await import('./behindFirstScreen')
  return { localTransport: transport.localTransport, FIRST_SCREEN_WAIT_MS: deferred.FIRST_SCREEN_WAIT_MS, ...behind }
}

const marked = (name: string) => performance.getEntriesByName(name, 'mark').length

beforeEach(() => {
  Object.assign(loads, { markdown: 0, list: 0, team: 0, panel: 0 })
  listLoad.hold = false
  performance.clearMarks()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('parts loaded behind the first screen', () => {
  it('start loading once the page asks for its socket, once only', async () => {
    const { localTransport, loadBehindFirstScreen } = await freshModules()
    loadBehindFirstScreen()
    loadBehindFirstScreen()
    await vi.advanceTimersByTimeAsync(100)
    expect(loads).toEqual({ markdown: 0, list: 0, team: 0, panel: 0 })
    localTransport.publishExternalState('connecting')
    localTransport.publishExternalState('connected')
    await vi.waitFor(() => expect(loads.team + loads.panel).toBe(2), { timeout: WAIT_LIMIT_MS })
    // The channel screen asks for the renderer too (one load: the loader keeps its promise).
    expect(loads.list).toBe(1)
    expect(loads.markdown).toBeGreaterThan(0)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(loads.list + loads.team + loads.panel).toBe(3)
  })

  it('start loading after a while when the start-up never reaches the socket', async () => {
    const { FIRST_SCREEN_WAIT_MS, loadBehindFirstScreen } = await freshModules()
    loadBehindFirstScreen()
    await vi.advanceTimersByTimeAsync(FIRST_SCREEN_WAIT_MS - 1)
    expect(loads.list).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(loads.list).toBe(1)
    await vi.waitFor(() => expect(loads.team + loads.panel).toBe(2), { timeout: WAIT_LIMIT_MS })
  })

  for (const failed of [false, true]) {
    it(`mark the page once every load has ended (the message list ${failed ? 'failing' : 'arriving'} last)`, async () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      listLoad.hold = true
      const { localTransport, loadBehindFirstScreen, BEHIND_FIRST_SCREEN_LOADED } = await freshModules()
      loadBehindFirstScreen()
      localTransport.publishExternalState('connected')
      await vi.waitFor(() => expect(loads.team + loads.panel).toBe(2), { timeout: WAIT_LIMIT_MS })
      await vi.advanceTimersByTimeAsync(10_000)
      expect(marked(BEHIND_FIRST_SCREEN_LOADED)).toBe(0)
      listLoad.end(failed)
      await vi.waitFor(() => expect(marked(BEHIND_FIRST_SCREEN_LOADED)).toBe(1), { timeout: WAIT_LIMIT_MS })
      expect(warn.mock.calls.length).toBe(failed ? 1 : 0)
    })
  }
})
