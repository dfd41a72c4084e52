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

export interface FollowLastRowOptions {
  // Within this of its end, the list counts as being at it.
  atEndPx: number
  // Whether the list may be moved now: the user has not taken it away from its end.
  mayFollow: () => boolean
  // Takes the list to its end by its own means: a position set from outside, past the end the list
  // has measured, can make it draw its rows anew (a long answer again from its start).
  follow: () => void
}

// Keeps the list at its end while its last row grows there (an answer written or drawn over several
// frames, after the hold has let go): the list's own following looks at a grown last row only within
// a short time after items came or went. The list follows only when it stood at its end before the
// row changed and nothing the user did took it away since. Returns what stops it.
export function followLastRow(el: HTMLElement, { atEndPx, mayFollow, follow }: FollowLastRowOptions): () => void {
  const list = el.querySelector('[data-testid=virtuoso-item-list]')
  if (!list || typeof ResizeObserver === 'undefined' || typeof MutationObserver === 'undefined') return () => {}
  let row: HTMLElement | null = null
  let index: string | undefined
  // The row's height when last reported; null until the observer first reports a new item's row.
  let rowHeight: number | null = null
  // How far from its end the list stood when it last moved, without what the row grew since. Rows
  // resized with the list standing still (the row growing, the list correcting its estimates of
  // others) do not take it away; scroll events come before the resize is reported. Nor does a move
  // down: the list on its way to the end it was sent to, which it may reach in more than one step.
  let top = el.scrollTop
  let distance = distanceToEnd(el)
  const observer = new ResizeObserver((entries) => {
    let followed = false
    for (const entry of entries) {
      if (entry.target !== row) continue
      const height = entry.borderBoxSize?.[0]?.blockSize ?? row.getBoundingClientRect().height
      const changed = rowHeight !== null && height !== rowHeight
      rowHeight = height
      if (changed && distance <= atEndPx && mayFollow() && distanceToEnd(el) >= 1) {
        follow()
        followed = true
      }
    }
    top = el.scrollTop
    distance = followed ? 0 : distanceToEnd(el)
  })
  const onScroll = () => {
    if (el.scrollTop === top) return
    const down = el.scrollTop > top
    top = el.scrollTop
    const now = distanceToEnd(el) - (row && rowHeight !== null ? row.getBoundingClientRect().height - rowHeight : 0)
    distance = down ? Math.min(distance, now) : now
  }
  // The rows drawn change as the list scrolls and as items come: the last one drawn is watched, which
  // is the last item's whenever the list stands at its end. A row drawn anew for the same item (the
  // list draws its rows again at times) keeps the height the item had.
  const watchLast = () => {
    const next = list.lastElementChild instanceof HTMLElement ? list.lastElementChild : null
    if (next === row) return
    if (row) observer.unobserve(row)
    row = next
    if (!row) return
    if (row.dataset.index !== index) rowHeight = null
    index = row.dataset.index
    observer.observe(row, { box: 'border-box' })
  }
  const rows = new MutationObserver(watchLast)
  rows.observe(list, { childList: true })
  el.addEventListener('scroll', onScroll, { passive: true })
  watchLast()
  return () => {
    observer.disconnect()
    rows.disconnect()
    el.removeEventListener('scroll', onScroll)
  }
}
