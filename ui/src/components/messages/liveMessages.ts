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
  // The message now shown for the row of `id`, if the list still has it; `at` remembers where it
  // stood, so that finding it again is one look while the ids stay.
  current(id: string, at: { current: number }): ChatMessage | undefined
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
    current(id, at) {
      if (messages[at.current]?.id !== id) {
        // The rows drawn are mostly those at the end.
        let i = messages.length - 1
        while (i >= 0 && messages[i]?.id !== id) i--
        at.current = i
      }
      return at.current < 0 ? undefined : messages[at.current]
    },
  }
}

const sameIds = (ids: readonly string[], messages: readonly ChatMessage[]) => {
  if (ids.length !== messages.length) return false
  for (let i = 0; i < ids.length; i++) if (ids[i] !== messages[i]?.id) return false
  return true
}

// The ids of `messages`, the same array while they stay the same, in the same order. The list is
// given ids, not messages: it keeps what it was last given, and messages it kept would outlive
// their copies in the store (which replaces them all after a long stream, to pack them).
export function useRows(messages: readonly ChatMessage[]): readonly string[] {
  const [rows, setRows] = useState<readonly string[]>(() => messages.map((m) => m.id))
  if (sameIds(rows, messages)) return rows
  const next = messages.map((m) => m.id)
  setRows(next)
  return next
}
