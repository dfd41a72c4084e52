import { act, cleanup, render, screen } from '@testing-library/react'
import { Profiler } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { appStore } from '../../../store'
import { ChatFooterNotices, ChatPermissionProvider } from './ChatArea'

const emit = (channel: string, data: unknown) => bridge.handleIncoming({ kind: 'event', channel, data })
const delta = (d: Record<string, unknown>) => emit('chat.onDelta', { sessionId: 's1', delta: { messageId: 'a', ...d } })

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] })
  bridge.attach(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  act(() => {
    appStore.actions.resetBackendScopedState()
    emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }] })
    appStore.actions.setActiveSession('s1')
  })
})
afterEach(() => {
  cleanup()
  bridge.detach()
  vi.useRealTimers()
})

// Renders of the notices above the composer while an answer streams, one frame at a time.
function streamFrames(frames: number) {
  let renders = 0
  render(
    <ChatPermissionProvider>
      <Profiler id="footer" onRender={() => (renders += 1)}>
        <ChatFooterNotices />
      </Profiler>
    </ChatPermissionProvider>,
  )
  act(() => {
    delta({ op: 'start_message', timestamp: 1 })
    delta({ op: 'append_text', text: 'start ' })
    vi.advanceTimersToNextFrame()
  })
  const before = renders
  for (let i = 0; i < frames; i++) {
    act(() => {
      delta({ op: 'append_text', text: `${i} ` })
      vi.advanceTimersToNextFrame()
    })
  }
  expect(appStore.getState().messages.s1[0].content.at(-1)).toMatchObject({ type: 'text' })
  return renders - before
}

describe('notices above the composer while an answer streams', () => {
  it.each([
    ['no request waits', () => {}],
    [
      'a request for a tool call not loaded waits',
      () => emit('permissions.onRequest', { requestId: 'r1', sessionId: 's1', toolCall: { toolCallId: 't9', title: 'Run ls' } }),
    ],
    ['a request of another session waits', () => emit('permissions.onRequest', { requestId: 'r2', sessionId: 's2', toolCall: { title: 'Plan' } })],
  ])('do not redraw for streamed text when %s', (_name, setUp) => {
    act(setUp)
    expect(streamFrames(20)).toBe(0)
  })

  it('the waiting request goes from the footer once its tool call streams in, and comes back with a new one', () => {
    act(() => emit('permissions.onRequest', { requestId: 'r1', sessionId: 's1', toolCall: { toolCallId: 't1', title: 'Run ls' } }))
    streamFrames(2)
    expect(screen.getByTestId('permission-panel').textContent).toContain('Run ls')
    act(() => {
      delta({ op: 'add_tool_call', toolCallId: 't1', name: 'Bash', kind: 'execute' })
      vi.advanceTimersToNextFrame()
    })
    expect(screen.queryByTestId('permission-panel')).toBeNull()
    act(() => emit('permissions.onRequest', { requestId: 'r2', sessionId: 's1', toolCall: { toolCallId: 't2', title: 'Run pwd' } }))
    expect(screen.getByTestId('permission-panel').textContent).toContain('Run pwd')
  })
})
