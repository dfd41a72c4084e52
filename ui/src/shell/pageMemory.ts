import { filesShell } from './commands'
import { isDesktopShell } from './global'

// The engine keeps what a closed session's views, or a long stream's copies, left until it runs a
// full collection, which a quiet page never does: once the page has let go of them, the shell has
// the web process give it back. That pauses the page for a moment (about a tenth of a second after
// a very long session), so it waits for a pause in the user's input too. Several asks at once are
// one release.
export const RELEASE_AFTER_MS = 2000
// After something was copied anew for the release: long enough for the page to draw with the
// copies, so that the old ones are garbage when the engine collects.
export const AFTER_PACKING_MS = 250

const INPUT_EVENTS = ['pointerdown', 'keydown', 'wheel'] as const

let timer: ReturnType<typeof setTimeout> | undefined
let lastInput = -Infinity
let lastAsk = -Infinity
let watching = false
const afterRelease = new Set<() => void>()
const beforeRelease = new Set<() => boolean>()

// `fn` runs after each release: the engine drops the fonts no drawn text uses, which a page that
// warmed them up ahead of need may want to warm up again.
export function onPageMemoryReleased(fn: () => void): () => void {
  afterRelease.add(fn)
  return () => afterRelease.delete(fn)
}

// `fn` runs before each release and says whether it replaced what it holds with fresh copies
// (packed together, where the old ones lay scattered); the release then waits for the page to use
// them.
export function beforePageMemoryRelease(fn: () => boolean): () => void {
  beforeRelease.add(fn)
  return () => beforeRelease.delete(fn)
}

const noteInput = () => {
  lastInput = performance.now()
}

function release(): void {
  const quiet = performance.now() - Math.max(lastInput, lastAsk)
  if (quiet < RELEASE_AFTER_MS) {
    timer = setTimeout(release, RELEASE_AFTER_MS - quiet)
    return
  }
  let replaced = false
  for (const fn of beforeRelease) {
    try {
      if (fn()) replaced = true
    } catch (error) {
      console.warn('[shell] getting ready to release page memory failed:', error)
    }
  }
  if (replaced) {
    timer = setTimeout(release, AFTER_PACKING_MS)
    return
  }
  timer = undefined
  filesShell.releasePageMemory().then(
    (r) => {
      if (r?.released) for (const fn of afterRelease) fn()
    },
    (error: unknown) => console.warn('[shell] release_page_memory failed:', error),
  )
}

export function releasePageMemorySoon(): void {
  if (!isDesktopShell()) return
  if (!watching) {
    watching = true
    for (const type of INPUT_EVENTS) window.addEventListener(type, noteInput, { capture: true, passive: true })
  }
  // Asked again while one is pending (a stream asks once a fragment): the pending one waits longer.
  lastAsk = performance.now()
  timer ??= setTimeout(release, RELEASE_AFTER_MS)
}
