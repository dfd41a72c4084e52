import { Component, type ReactNode, type RefObject } from 'react'
import { TAKE_OVER } from './holdAtEnd'

// Older messages put in front: the list shifts its position by the rows' estimated heights and
// corrects it as they are measured, but a page landing within frames of the loading row showing at
// times loses that correction, and the header shrinking as loading ends is not counted at all. Until
// the layout has held still, the message that was first is kept where it stood.
const HOLD_STILL_FRAMES = 10
const HOLD_MAX_MS = 3000

function holdInPlace(el: HTMLElement, id: string, offset: number): () => void {
  const find = () => {
    for (const node of el.querySelectorAll('[data-message-id]')) if (node.getAttribute('data-message-id') === id) return node
    return null
  }
  const hold = () => {
    const node = find()
    if (!node) return false
    const delta = node.getBoundingClientRect().top - el.getBoundingClientRect().top - offset
    if (Math.abs(delta) < 0.5) return false
    el.scrollTop += delta
    return true
  }
  let still = 0
  let frame = 0
  const tick = () => {
    still = hold() ? 0 : still + 1
    if (still >= HOLD_STILL_FRAMES) stop()
    else frame = requestAnimationFrame(tick)
  }
  // Called after layout, before paint: the correction is never seen.
  const observer = new ResizeObserver(() => {
    if (hold()) still = 0
  })
  const content = el.firstElementChild
  if (content) for (const child of content.children) observer.observe(child, { box: 'border-box' })
  const stop = () => {
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    observer.disconnect()
    for (const type of TAKE_OVER) el.removeEventListener(type, stop)
  }
  for (const type of TAKE_OVER) el.addEventListener(type, stop, { passive: true })
  const timer = setTimeout(stop, HOLD_MAX_MS)
  hold()
  frame = requestAnimationFrame(tick)
  return stop
}

// Where the message stands from the top of the scroller, or null when it is not drawn.
function offsetIn(el: HTMLElement | null, id: string): number | null {
  if (!el) return null
  for (const node of el.querySelectorAll('[data-message-id]')) {
    if (node.getAttribute('data-message-id') === id) return node.getBoundingClientRect().top - el.getBoundingClientRect().top
  }
  return null
}

interface KeepPlaceProps {
  firstItemIndex: number
  firstId: string | null
  scroller: RefObject<HTMLElement | null>
  children: ReactNode
}

interface Place {
  id: string
  offset: number
}

// Reads where the first message stands before an older page is committed (the only moment the old
// layout is still there), then holds it there.
export class KeepPlace extends Component<KeepPlaceProps> {
  private stopHold: (() => void) | null = null

  getSnapshotBeforeUpdate(prev: KeepPlaceProps): Place | null {
    if (prev.firstId === null || this.props.firstItemIndex >= prev.firstItemIndex) return null
    const offset = offsetIn(this.props.scroller.current, prev.firstId)
    return offset === null ? null : { id: prev.firstId, offset }
  }

  componentDidUpdate(_prev: KeepPlaceProps, _state: unknown, place: Place | null) {
    const el = this.props.scroller.current
    if (!place || !el || typeof ResizeObserver === 'undefined') return
    this.stopHold?.()
    this.stopHold = holdInPlace(el, place.id, place.offset)
  }

  componentWillUnmount() {
    this.stopHold?.()
  }

  render() {
    return this.props.children
  }
}
