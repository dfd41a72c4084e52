import { act, cleanup, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../lib/protocol/bridge'
import { localTransport } from '../lib/transport/localTransport'
import { setRemoteReconnect, setTransportMode } from '../lib/transport/transportMode'
import { appStore } from './appStore'
import { reconnectAndRestart, reconnectTransport, useAgentStatus, useSessionMeta, useSessions } from './hooks'

const sent: Array<{ channel: string; params?: Record<string, unknown> }> = []

beforeEach(() => {
  sent.length = 0
  bridge.attach((text) => sent.push(JSON.parse(text)))
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  bridge.detach()
  vi.useRealTimers()
})

const emit = (channel: string, data: unknown) => bridge.handleIncoming({ kind: 'event', channel, data })

describe('session hooks', () => {
  it('session operations need an active session; the default agent comes from the session, the config, or claude', () => {
    act(() => appStore.actions.setActiveSession(''))
    const { result } = renderHook(() => useSessions())
    result.current.setMode('plan')
    result.current.setModel('m')
    expect(sent).toEqual([])

    result.current.setDefaultConfigOption('opt', 1)
    expect(sent.at(-1)?.params).toEqual({ agentType: 'claude', optionId: 'opt', value: 1 })
    act(() => emit('config.onConfig', { enabledAgents: ['codex', 'claude'] }))
    result.current.setDefaultConfigOption('opt', 2)
    expect(sent.at(-1)?.params?.agentType).toBe('codex')

    act(() => emit('session.onListUpdated', { sessions: [{ sessionId: 's1', agentType: 'qoder', title: 'old' }] }))
    act(() => appStore.actions.setActiveSession('s1'))
    sent.length = 0
    result.current.setDefaultConfigOption('opt', 3)
    result.current.setMode('plan')
    expect(sent.map((r) => [r.channel, r.params])).toEqual([
      ['config.setDefaultConfigOption', { agentType: 'qoder', optionId: 'opt', value: 3 }],
      ['modes.setMode', { sessionId: 's1', modeId: 'plan' }],
    ])
  })

  it('renameSession shows the new title at once and keeps it when the request fails', async () => {
    const { result } = renderHook(() => useSessions())
    act(() => result.current.renameSession('s1', 'new title'))
    expect(result.current.sessions.find((s) => s.sessionId === 's1')?.title).toBe('new title')
    const request = sent.at(-1) as unknown as { id: string }
    await act(async () => bridge.handleIncoming({ kind: 'response', id: request.id, error: 'nope' }))
    expect(appStore.getState().sessions.list[0].title).toBe('new title')
  })

  it('useSessionMeta with an empty id gives all fields absent; agent operations keep their identity', () => {
    const { result } = renderHook(() => useSessionMeta(''))
    expect(Object.values(result.current).every((v) => v === undefined)).toBe(true)
    const agent = renderHook(() => useAgentStatus('codex'))
    const first = agent.result.current.loginAgent
    act(() => emit('config.onStatus', { state: 'ready', agent: 'codex' }))
    expect(agent.result.current.status).toBe('ready')
    expect(agent.result.current.loginAgent).toBe(first)
  })
})

describe('reconnectAndRestart', () => {
  it('sends config.restartAgent 250 ms after the connection is back, not before', async () => {
    vi.useFakeTimers()
    const connect = vi.spyOn(localTransport, 'connect').mockImplementation(() => {})
    reconnectAndRestart()
    expect(connect).toHaveBeenCalledWith(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(sent.some((r) => r.channel === 'config.restartAgent')).toBe(false)
    localTransport.publishExternalState('connected')
    await vi.advanceTimersByTimeAsync(249)
    expect(sent.some((r) => r.channel === 'config.restartAgent')).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent.filter((r) => r.channel === 'config.restartAgent')).toHaveLength(1)
    localTransport.publishExternalState('disconnected')
    localTransport.publishExternalState('connected')
    await vi.advanceTimersByTimeAsync(500)
    expect(sent.filter((r) => r.channel === 'config.restartAgent')).toHaveLength(1)
  })

  it('clicks while the sidecar is down each reconnect but queue one restart', async () => {
    vi.useFakeTimers()
    const connect = vi.spyOn(localTransport, 'connect').mockImplementation(() => {})
    const restarts = () => sent.filter((r) => r.channel === 'config.restartAgent')
    localTransport.publishExternalState('disconnected')
    for (let i = 0; i < 3; i++) reconnectAndRestart()
    expect(connect).toHaveBeenCalledTimes(3)
    localTransport.publishExternalState('connected')
    // A click between the connection and the restart adds none.
    reconnectAndRestart()
    await vi.advanceTimersByTimeAsync(1000)
    expect(restarts()).toHaveLength(1)
    localTransport.publishExternalState('disconnected')
    localTransport.publishExternalState('connected')
    await vi.advanceTimersByTimeAsync(1000)
    expect(restarts()).toHaveLength(1)

    // Once it went out, the next click queues a restart again.
    localTransport.publishExternalState('disconnected')
    reconnectAndRestart()
    localTransport.publishExternalState('connected')
    await vi.advanceTimersByTimeAsync(250)
    expect(restarts()).toHaveLength(2)
  })

  it('with a remote sidecar in use reconnects that one, then restarts its agent', async () => {
    vi.useFakeTimers()
    const connect = vi.spyOn(localTransport, 'connect').mockImplementation(() => {})
    const remote = vi.fn()
    setRemoteReconnect(remote)
    setTransportMode('remote')
    try {
      reconnectAndRestart()
      expect(remote).toHaveBeenCalledTimes(1)
      expect(connect).not.toHaveBeenCalled()
      // the manager publishes the remote transport's states through the local transport
      localTransport.publishExternalState('connecting')
      localTransport.publishExternalState('connected')
      await vi.advanceTimersByTimeAsync(250)
      expect(sent.filter((r) => r.channel === 'config.restartAgent')).toHaveLength(1)
    } finally {
      setTransportMode('local')
      setRemoteReconnect(null)
    }
  })
})

describe('reconnectTransport', () => {
  it.each([
    ['local', 0, 1],
    ['remote', 1, 0],
  ] as const)('in %s mode reconnects the backend in use (remote %d, local %d)', (mode, remoteCalls, localCalls) => {
    const connect = vi.spyOn(localTransport, 'connect').mockImplementation(() => {})
    const remote = vi.fn()
    setRemoteReconnect(remote)
    setTransportMode(mode)
    try {
      reconnectTransport()
      expect(remote).toHaveBeenCalledTimes(remoteCalls)
      expect(connect).toHaveBeenCalledTimes(localCalls)
    } finally {
      setTransportMode('local')
      setRemoteReconnect(null)
    }
  })
})
