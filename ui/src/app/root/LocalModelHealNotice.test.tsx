import { act, cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const info = vi.fn()
vi.mock('sonner', () => ({ toast: { info: (...args: unknown[]) => info(...args) } }))

beforeEach(() => {
  vi.resetModules()
  info.mockClear()
  vi.useFakeTimers()
})

afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

async function mount() {
  const { bridge } = await import('../../lib/protocol/bridge')
  await import('../../lib/i18n')
  const { LocalModelHealNotice } = await import('./LocalModelHealNotice')
  return { bridge, view: render(<LocalModelHealNotice />) }
}

describe('LocalModelHealNotice', () => {
  it('asks 21 times in all, 250 ms apart, while the connection stays down', async () => {
    const { bridge } = await mount()
    const invoke = vi.spyOn(bridge, 'invoke')
    await act(async () => vi.advanceTimersByTimeAsync(250 * 25))
    // The first ask ran before the spy; 20 retries followed.
    expect(invoke).toHaveBeenCalledTimes(20)
    expect(info).not.toHaveBeenCalled()
  })

  it('shows one toast when the backend both answers and pushes a notice', async () => {
    const { bridge } = await mount()
    const sent: Array<{ id: string; channel: string }> = []
    bridge.attach((text) => sent.push(JSON.parse(text)))
    await act(async () => vi.advanceTimersByTimeAsync(250))
    const request = sent.find((r) => r.channel === 'speech.localModelHealNotice')!
    await act(async () => {
      bridge.handleIncoming({ kind: 'response', id: request.id, result: { oldModelId: 'a', newModelId: 'b' } })
      bridge.handleIncoming({ kind: 'event', channel: 'speech.onLocalModelHealed', data: { oldModelId: 'a', newModelId: 'b' } })
    })
    expect(info).toHaveBeenCalledTimes(1)
    expect(info.mock.calls[0][0]).toBe('Local model switched')
    expect(info.mock.calls[0][1].description).toContain('from a to b')
  })

  it('stops asking on unmount', async () => {
    const { bridge, view } = await mount()
    const invoke = vi.spyOn(bridge, 'invoke')
    view.unmount()
    await act(async () => vi.advanceTimersByTimeAsync(2000))
    expect(invoke).not.toHaveBeenCalled()
  })
})
