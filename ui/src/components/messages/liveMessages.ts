import { useState } from 'react'
import { createStore } from '../../lib/store'
import type { ChatMessage } from '../../store'

// The messages as they are now, for the rows: the list is handed a new array only when the ids in
// it change, so that a streamed fragment redraws the one row it grows, not the list and its rows.
export interface LiveMessages {
  // The messages of this render, read by rows as they render ...
  set(messages: readonly ChatMessage[]): void
  // ... and told to those drawn once it is on the page.
  tell(): void
  subscribe(listener: () => void): () => void
  // The message now shown for `row` (the list's copy of it, or a newer one with its id); `at`
  // remembers where it stood, so that finding it again is one look while the ids stay.
  current(row: ChatMessage, at: { current: number }): ChatMessage
}

export function createLiveMessages(): LiveMessages {
  let messages: readonly ChatMessage[] = []
  // What the drawn rows were last told of.
  const told = createStore<readonly ChatMessage[]>(messages, { notifyUnchanged: true })
  return {
    set(next) {
      messages = next
    },
    tell() {
      told.setState(messages, true)
    },
    subscribe(listener) {
      return told.subscribe(() => listener())
    },
    current(row, at) {
      if (messages[at.current]?.id !== row.id) {
        // The rows drawn are mostly those at the end.
        let i = messages.length - 1
        while (i >= 0 && messages[i]?.id !== row.id) i--
        at.current = i
      }
      return at.current < 0 ? row : messages[at.current]
    },
  }
}

const sameIds = (a: readonly ChatMessage[], b: readonly ChatMessage[]) => {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i]?.id !== b[i]?.id) return false
  return true
}

// `messages`, or the array given last time while the ids are the same, in the same order.
export function useRows(messages: ChatMessage[]): ChatMessage[] {
  const [rows, setRows] = useState(messages)
  const next = rows === messages || sameIds(rows, messages) ? rows : messages
  if (next !== rows) setRows(next)
  return next
}
