import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook, waitFor } from '@testing-library/react'
import { bridge } from '../lib/protocol'
import { useConfig } from './useConfig'

function attach() {
  const sent: Array<{ id: string; channel: string; params: unknown }> = []
  bridge.attach((text) => sent.push(JSON.parse(text)))
  return sent
}

afterEach(() => bridge.detach())

describe('useConfig', () => {
  it.each([
    ['updateConfigAsync', 'config.set', (c: ReturnType<typeof useConfig>) => c.updateConfigAsync('language', 'zh-CN'), { key: 'language', value: 'zh-CN' }],
    ['updateConfigBatchAsync', 'config.setBatch', (c: ReturnType<typeof useConfig>) => c.updateConfigBatchAsync({ a: 1 }), { updates: { a: 1 } }],
  ])('%s sends %s and reports the answer', async (_name, channel, call, params) => {
    const sent = attach()
    const { result } = renderHook(() => useConfig())
    const p = call(result.current)
    expect(sent[0]).toMatchObject({ channel, params })
    bridge.handleIncoming({ kind: 'response', id: sent[0].id, error: 'read-only' })
    await expect(p).rejects.toThrow('read-only')
  })

  it.each([
    ['updateConfig', 'Failed to update config:', (c: ReturnType<typeof useConfig>) => c.updateConfig('k', 1)],
    ['updateConfigBatch', 'Failed to update config batch:', (c: ReturnType<typeof useConfig>) => c.updateConfigBatch({ k: 1 })],
  ])('%s only logs a failure', async (_name, log, call) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { result } = renderHook(() => useConfig())
    act(() => call(result.current))
    await waitFor(() => expect(error).toHaveBeenCalledWith(log, expect.objectContaining({ message: 'Bridge not connected' })))
  })

  it('renders with the store config, none until the first push', () => {
    const { result } = renderHook(() => useConfig())
    expect(result.current.config).toBeNull()
  })
})
