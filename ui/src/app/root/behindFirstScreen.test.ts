import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const loads = vi.hoisted(() => ({ markdown: 0, list: 0, team: 0, panel: 0 }))

async function freshModules() {
  vi.resetModules()
  vi.doMock('../../features/chat', () => ({
    loadMessageList: () => (loads.list++, Promise.resolve()),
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

beforeEach(() => {
  Object.assign(loads, { markdown: 0, list: 0, team: 0, panel: 0 })
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('parts loaded behind the first screen', () => {
  it('start loading once the page asks for its socket, once only', async () => {
    const { localTransport, loadBehindFirstScreen } = await freshModules()
    loadBehindFirstScreen()
    loadBehindFirstScreen()
    await vi.advanceTimersByTimeAsync(100)
    expect(loads).toEqual({ markdown: 0, list: 0, team: 0, panel: 0 })
    localTransport.publishExternalState('connecting')
    localTransport.publishExternalState('connected')
    await vi.waitFor(() => expect(loads.team + loads.panel).toBe(2))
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
    await vi.waitFor(() => expect(loads.team + loads.panel).toBe(2))
  })
})
