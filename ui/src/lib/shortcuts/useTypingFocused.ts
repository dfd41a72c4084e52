import { useSyncExternalStore } from 'react'
import { isTypingFocused } from './shortcuts'

const EVENTS = ['focusin', 'focusout', 'input', 'keyup'] as const

function subscribe(listener: () => void): () => void {
  for (const name of EVENTS) document.addEventListener(name, listener, true)
  return () => {
    for (const name of EVENTS) document.removeEventListener(name, listener, true)
  }
}

// Whether a focused text field holds typed text, kept current as focus and text change. The
// document's focus, not a store: read where it lives.
export function useTypingFocused(): boolean {
  return useSyncExternalStore(subscribe, isTypingFocused, () => false)
}
