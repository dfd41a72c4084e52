// Keeps a virtual list's scroller at its end while the list lays out what is there: rows are drawn
// at estimated heights, or at the heights they had when last drawn, and measured a frame or more
// later, and an answer may still be streaming in. The list's own ways of following (a jump to an
// index, following the output) look at the layout only within fixed times after a change, which a
// loaded machine outlasts; so the hold lasts until the end has really been reached, or until the user
// (or anything else) takes the list away from it.

// What the user does to move a list.
export const TAKE_OVER = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const

// Farther up than this with nothing resized, the list was moved away from its end on purpose; less
// is the list correcting its own position.
const LEFT_END_PX = 48

const distanceToEnd = (el: HTMLElement) => el.scrollHeight - el.clientHeight - el.scrollTop

// At the end with the last row drawn and every drawn row at the height the list measured (the rows
// carry their index and that height).
function laidOutAtEnd(el: HTMLElement, count: number): boolean {
  if (distanceToEnd(el) >= 1) return false
  if (count === 0) return true
  const rows = el.querySelectorAll<HTMLElement>('[data-index][data-known-size]')
  const last = rows[rows.length - 1]
  if (!last || Number(last.dataset.index) !== count - 1) return false
  for (const row of rows) if (Math.abs(row.getBoundingClientRect().height - Number(row.dataset.knownSize)) >= 0.5) return false
  return true
}

export interface HoldAtEndOptions {
  // The number of items the list holds now.
  count: () => number
  // What else must hold before the end counts as reached (no answer streaming, the list itself
  // reporting that it is at its end).
  done: () => boolean
  // Called once when the hold ends, for whatever reason.
  ended: () => void
}

// Returns what ends the hold.
export function holdAtEnd(el: HTMLElement, { count, done, ended }: HoldAtEndOptions): () => void {
  if (typeof ResizeObserver === 'undefined') {
    el.scrollTop = el.scrollHeight
    ended()
    return () => {}
  }
  let holding = true
  let height = el.scrollHeight
  let top = el.scrollTop
  let frame = 0
  const pin = () => {
    height = el.scrollHeight
    if (distanceToEnd(el) >= 1) el.scrollTop = el.scrollHeight
    top = el.scrollTop
  }
  const stop = () => {
    if (!holding) return
    holding = false
    cancelAnimationFrame(frame)
    observer.disconnect()
    el.removeEventListener('scroll', onScroll)
    for (const type of TAKE_OVER) el.removeEventListener(type, stop)
    ended()
  }
  const onScroll = () => {
    if (top - el.scrollTop > LEFT_END_PX && el.scrollHeight === height) return stop()
    pin()
  }
  const tick = () => {
    if (!el.isConnected) return stop()
    pin()
    if (laidOutAtEnd(el, count()) && done()) stop()
    else frame = requestAnimationFrame(tick)
  }
  // Called after layout, before paint: the rows' new heights are never drawn away from the end.
  const observer = new ResizeObserver(pin)
  observer.observe(el)
  // Its offsets are its padding: the border box holds them.
  const content = el.querySelector('[data-testid=virtuoso-item-list]')
  if (content) observer.observe(content, { box: 'border-box' })
  el.addEventListener('scroll', onScroll, { passive: true })
  for (const type of TAKE_OVER) el.addEventListener(type, stop, { passive: true })
  pin()
  frame = requestAnimationFrame(tick)
  return stop
}
