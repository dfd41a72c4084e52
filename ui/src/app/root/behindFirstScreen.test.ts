import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const loads = vi.hoisted(() => ({ markdown: 0, team: 0 }))

async function freshModules() {
  vi.resetModules()
  vi.doMock('../../features/chat', () => ({ loadMarkdown: () => (loads.markdown++, Promise.resolve()) }))
  vi.doMock('../../features/team', () => {
    loads.team++
    return { ChannelView: () => null }
  })
  const transport = await import('../../lib/transport')
  const behind = await import('./behindFirstScreen')
  return { localTransport: transport.localTransport, ...behind }
}

beforeEach(() => {
  loads.markdown = 0
  loads.team = 0
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('parts loaded behind the first screen', () => {
  it('start loading once the page asks for its socket, once only', async () => {
    const { localTransport, loadBehindFirstScreen } = await freshModules()
    loadBehindFirstScreen()
    loadBehindFirstScreen()
    await vi.advanceTimersByTimeAsync(100)
    expect(loads).toEqual({ markdown: 0, team: 0 })
    localTransport.publishExternalState('connecting')
    localTransport.publishExternalState('connected')
    // The channel screen asks for the renderer too (one load: the loader keeps its promise).
    await vi.waitFor(() => expect(loads.team).toBe(1))
    expect(loads.markdown).toBeGreaterThan(0)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(loads.team).toBe(1)
  })

  it('start loading after a while when the start-up never reaches the socket', async () => {
    const { LOAD_BEHIND_AFTER_MS, loadBehindFirstScreen } = await freshModules()
    loadBehindFirstScreen()
    await vi.advanceTimersByTimeAsync(LOAD_BEHIND_AFTER_MS - 1)
    expect(loads.markdown).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(loads.markdown).toBeGreaterThan(0)
    await vi.waitFor(() => expect(loads.team).toBe(1))
  })
})
