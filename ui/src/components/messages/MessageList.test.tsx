import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import type { ChatMessage } from '../../store'
import { loadMarkdown } from '../markdown'
import { MessageList } from './MessageList'

// A list that draws every row it is given and counts its own renders (the real one needs a layout).
const list = vi.hoisted(() => ({ renders: 0 }))
vi.mock('react-virtuoso', async () => {
  const { createContext, createElement, forwardRef } = await import('react')
  interface Props {
    data: ChatMessage[]
    context: unknown
    firstItemIndex: number
    computeItemKey: (index: number, item: ChatMessage) => string
    itemContent: (index: number, item: ChatMessage, context: unknown) => unknown
  }
  const Virtuoso = forwardRef<unknown, Props>(function Virtuoso(props, _ref) {
    list.renders++
    return createElement(
      'div',
      null,
      props.data.map((item, i) =>
        createElement('div', { key: props.computeItemKey(i, item) }, props.itemContent(props.firstItemIndex + i, item, props.context) as never),
      ),
    )
  })
  return { Virtuoso, VirtuosoMockContext: createContext(undefined) }
})

beforeAll(() => loadMarkdown())
afterEach(cleanup)

const message = (id: string, text: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  role: 'assistant',
  content: [{ type: 'text', text }],
  timestamp: 1,
  isStreaming: false,
  ...extra,
})
const listOf = (messages: ChatMessage[]) => (
  <MessageList messages={messages} permissionCount={0} hasMoreHistory={false} loadingOlderHistory={false} onLoadOlderHistory={() => {}} />
)
const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())))

describe('a streamed answer in the list', () => {
  it('redraws only its own row while the ids stay; a new message goes to the list', async () => {
    const first = message('u1', 'Question', { role: 'user' })
    const { rerender } = render(listOf([first, message('a1', 'Hello', { isStreaming: true })]))
    await frame()
    expect(screen.getByText('Hello')).toBeTruthy()
    const drawn = list.renders
    for (const text of ['Hello there', 'Hello there, friend']) {
      rerender(listOf([first, message('a1', text, { isStreaming: true })]))
      expect(screen.getByText(text)).toBeTruthy()
    }
    rerender(listOf([first, message('a1', 'Hello there, friend.')]))
    expect(screen.getByText('Hello there, friend.')).toBeTruthy()
    expect(document.querySelector('[data-streaming-cursor]')).toBeNull()
    expect(list.renders).toBe(drawn)
    rerender(listOf([first, message('a1', 'Hello there, friend.'), message('u2', 'Next', { role: 'user' })]))
    expect(screen.getByText('Next')).toBeTruthy()
    expect(list.renders).toBeGreaterThan(drawn)
  })
})
