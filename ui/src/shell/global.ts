// The one object the desktop shell injects into our top-level document before any script runs.
export interface KovaboxGlobal {
  invoke(cmd: string, args?: object): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
  label: 'main' | 'notch'
  platform: string
  crashReports: boolean
}

declare global {
  interface Window {
    __KOVABOX__?: KovaboxGlobal
  }
}

export const NOT_IN_SHELL = 'not in the desktop shell'

export function shellGlobal(): KovaboxGlobal | undefined {
  if (typeof window === 'undefined') return undefined
  return window.__KOVABOX__
}

export function isDesktopShell(): boolean {
  return shellGlobal() !== undefined
}

export function notInShell(): Error {
  return new Error(NOT_IN_SHELL)
}

// Runs `fn` with the global, or rejects when the page is in a plain browser.
export function withShell<T>(fn: (shell: KovaboxGlobal) => Promise<T>): Promise<T> {
  const shell = shellGlobal()
  if (!shell) return Promise.reject(notInShell())
  try {
    return fn(shell)
  } catch (error) {
    return Promise.reject(error)
  }
}
