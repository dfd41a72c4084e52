import { act, cleanup, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../lib/protocol'
import { appStore } from './appStore'
import type { ChatMessage } from './messageTypes'
import { cancelRequest, respondToPermission, retryMessage, sendMessage } from './chatOperations'
import { useChat } from './useChat'

interface Frame {
  id: string
  channel: string
  params?: Record<string, unknown>
}
const sent: Frame[] = []
const emit = (channel: string, data: unknown) => bridge.handleIncoming({ kind: 'event', channel, data })
const answer = (frame: Frame, reply: { result?: unknown; error?: unknown }) =>
  act(async () => bridge.handleIncoming({ kind: 'response', id: frame.id, ...reply }))
const messagesOf = (sessionId: string): ChatMessage[] => appStore.getState().messages[sessionId] ?? []
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

beforeEach(() => {
  sent.length = 0
  bridge.attach((text) => sent.push(JSON.parse(text)))
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  act(() => {
    appStore.actions.resetBackendScopedState()
    emit('session.onListUpdated', {
      sessions: [
        { sessionId: 's1', agentType: 'claude' },
        { sessionId: 's2', agentType: 'kimi' },
      ],
    })
    appStore.actions.setActiveSession('s1')
  })
  sent.length = 0
})

afterEach(() => {
  cleanup()
  bridge.detach()
})

describe('sendMessage', () => {
  it('adds the message at once and sends the untrimmed text under a fresh UUID', () => {
    act(() => sendMessage(' hello '))
    const [message] = messagesOf('s1')
    expect(message).toMatchObject({ role: 'user', content: [{ type: 'text', text: ' hello ' }] })
    expect(message.id).toMatch(UUID)
    expect(sent.map((f) => [f.channel, f.params])).toEqual([['chat.send', { message: ' hello ', sessionId: 's1', messageId: message.id }]])
    expect(appStore.getState().sessions.processingSessions.has('s1')).toBe(true)
  })

  it('sends nothing for blank text without attachments; blank text with an image keeps only the image', () => {
    act(() => sendMessage('   '))
    expect(sent).toEqual([])
    const image = { id: 'i', name: 'clipboard-1.png', source: { type: 'base64', mediaType: 'image/png', data: 'AAAA' } }
    act(() => sendMessage('   ', [image]))
    expect(messagesOf('s1')[0].content).toEqual([{ type: 'image', mediaType: 'image/png', data: 'AAAA' }])
    expect(sent[0].params).toMatchObject({ message: '   ', attachments: [image] })
  })

  it('marks a failed send and retries it under the same id with its texts and images', async () => {
    act(() => sendMessage('first'))
    await answer(sent[0], { error: 'backend down' })
    const failed = messagesOf('s1')[0]
    expect(failed.error).toBe('backend down')
    expect(appStore.getState().sessions.processingSessions.has('s1')).toBe(false)

    // A message with two texts and two images, as a history merge may keep it.
    const stored: ChatMessage = {
      ...failed,
      content: [
        { type: 'image', mediaType: 'image/png', data: 'A' },
        { type: 'text', text: 'one' },
        { type: 'image', mediaType: 'image/jpeg', data: 'B' },
        { type: 'text', text: 'two' },
      ],
    }
    act(() => appStore.actions.mergeHistoryIntoSession('s1', [stored]))
    act(() => retryMessage(failed.id))
    expect(messagesOf('s1')[0].error).toBeUndefined()
    expect(sent[1].params).toEqual({
      message: 'one\n\ntwo',
      sessionId: 's1',
      messageId: failed.id,
      attachments: [
        { id: `${failed.id}-retry-image-0`, name: 'retry-image-1', source: { type: 'base64', mediaType: 'image/png', data: 'A' } },
        { id: `${failed.id}-retry-image-1`, name: 'retry-image-2', source: { type: 'base64', mediaType: 'image/jpeg', data: 'B' } },
      ],
    })
    expect(messagesOf('s1')).toHaveLength(1)
    await answer(sent[1], { error: { code: 7 } })
    expect(messagesOf('s1')[0].error).toBe('{"code":7}')
  })

  it('a send without a connection shows the message, then its failure', async () => {
    bridge.detach()
    await act(async () => sendMessage('offline'))
    expect(messagesOf('s1')[0]).toMatchObject({ error: 'Bridge not connected' })
  })

  it('retry ignores assistant messages and unknown ids', () => {
    act(() => emit('chat.onMessage', { sessionId: 's1', message: { id: 'a1', role: 'assistant', content: [], timestamp: 1, isStreaming: false } }))
    act(() => retryMessage('a1'))
    act(() => retryMessage('nope'))
    expect(sent).toEqual([])
  })
})

describe('other operations', () => {
  it('cancel without an active session goes out with empty params', () => {
    act(() => appStore.actions.setActiveSession(''))
    cancelRequest()
    expect(sent.map((f) => [f.channel, f.params])).toEqual([['chat.cancel', {}]])
  })

  it('an answered permission is gone at once and stays gone when the answer fails', async () => {
    act(() => emit('permissions.onRequest', { requestId: 'r1', sessionId: 's1', options: [] }))
    act(() => respondToPermission('r1', 'allow'))
    expect(appStore.getState().permissions).toEqual([])
    expect(sent.at(-1)?.params).toEqual({ requestId: 'r1', optionId: 'allow' })
    await answer(sent.at(-1)!, { error: 'late' })
    expect(appStore.getState().permissions).toEqual([])
  })
})

describe('useChat', () => {
  it('follows the active session and keeps the operations and the empty list identical', () => {
    const { result, rerender } = renderHook(() => useChat())
    const first = result.current
    rerender()
    expect(result.current.messages).toBe(first.messages)
    expect(result.current.sendMessage).toBe(first.sendMessage)
    act(() => emit('usage.onQuotaUpdate', { backendId: 'kimi', snapshot: { used: 1 } }))
    act(() => emit('usage.onQuotaUpdate', { backendId: 'claude', snapshot: { used: 2 } }))
    expect(result.current.currentQuota).toEqual({ used: 2 })
    act(() => sendMessage('x'))
    expect(result.current.messages).toHaveLength(1)
    expect(result.current.isSessionProcessing).toBe(true)
    act(() => appStore.actions.setActiveSession('s2'))
    expect(result.current.messages).toHaveLength(0)
    expect(result.current.isSessionProcessing).toBe(false)
    expect(result.current.currentQuota).toBeNull()
    expect(result.current.hasMoreHistory).toBe(false)
  })
})
