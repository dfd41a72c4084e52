import { loadOnce } from '../../lib/deferred'
import type { TerminalView as TerminalViewType } from './TerminalView'

// The emulator is most of the page's code by weight and no screen needs it before a terminal
// exists, so it loads with the first one (and a terminal is created only once it is in, so the
// first output has a screen to land on). A failed load is tried again by the next terminal.
const view = loadOnce<typeof TerminalViewType>(() => import('./TerminalView').then((m) => m.TerminalView))

export const loadedTerminalView = view.current
export const loadTerminalView = view.load
