import { withShell, type KovaboxGlobal } from './global'
import { listenHeld } from './heldEvents'

export type UnlistenFn = () => void

// Rejects with the shell's error text (a string) when the command fails.
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return withShell((shell) => (args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args)) as Promise<T>)
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const plain = (shell: KovaboxGlobal) => shell.listen(event, (payload) => handler(payload as T))
  return listenHeld(event, (payload) => handler(payload as T), plain) ?? withShell(plain)
}

// Calls the handler for the first event only, then stops listening.
export function once<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  let done = false
  let unlisten: UnlistenFn | undefined
  return listen<T>(event, (payload) => {
    if (done) return
    done = true
    unlisten?.()
    handler(payload)
  }).then((fn) => {
    unlisten = fn
    if (done) fn()
    return fn
  })
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit', { event, payload: payload ?? null })
}
