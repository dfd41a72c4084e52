import type { TerminalView as TerminalViewType } from './TerminalView'

// The emulator is most of the page's code by weight and no screen needs it before a terminal
// exists, so it loads with the first one (and a terminal is created only once it is in, so the
// first output has a screen to land on).
let view: typeof TerminalViewType | null = null
let loading: Promise<typeof TerminalViewType> | null = null

export function loadedTerminalView(): typeof TerminalViewType | null {
  return view
}

export function loadTerminalView(): Promise<typeof TerminalViewType> {
  loading ??= import('./TerminalView').then(
    (m) => (view = m.TerminalView),
    (error: unknown) => {
      loading = null // the next terminal tries again
      throw error
    },
  )
  return loading
}
