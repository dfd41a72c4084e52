import { withShell, type KovaboxGlobal } from './global'

type Handler = (payload: unknown) => void

// The shell hands an event it queued for the page to the page's first listener only. An event
// the entry must know of before the module that handles it has loaded is held: listened to at
// once, its payloads kept until that module listens (through listen(), which then gets them first).
interface Held {
  kept: unknown[]
  handlers: Set<Handler>
  listening: Promise<unknown>
}

const MAX_KEPT = 256
const held = new Map<string, Held>()

export function holdEvent(event: string): Promise<void> {
  let entry = held.get(event)
  if (!entry) {
    const fresh: Held = { kept: [], handlers: new Set(), listening: Promise.resolve() }
    fresh.listening = withShell((shell) =>
      shell.listen(event, (payload) => {
        if (fresh.handlers.size === 0) {
          if (fresh.kept.length < MAX_KEPT) fresh.kept.push(payload)
        } else {
          for (const handler of [...fresh.handlers]) handler(payload)
        }
      }),
    )
    // A hold that could not listen is forgotten; a later listen() asks the shell itself.
    fresh.listening.catch(() => held.delete(event))
    held.set(event, fresh)
    entry = fresh
  }
  return entry.listening.then(() => undefined)
}

// What a held event has brought so far that nobody took yet.
export function heldPayloads(event: string): readonly unknown[] {
  return held.get(event)?.kept ?? []
}

// listen() for a held event: the kept payloads first, then the live ones. Null when not held.
export function listenHeld(event: string, handler: Handler, plain: (shell: KovaboxGlobal) => Promise<() => void>): Promise<() => void> | null {
  const entry = held.get(event)
  if (!entry) return null
  return entry.listening.then(
    () => {
      for (const payload of entry.kept.splice(0)) handler(payload)
      entry.handlers.add(handler)
      return () => {
        entry.handlers.delete(handler)
      }
    },
    () => withShell(plain),
  )
}
