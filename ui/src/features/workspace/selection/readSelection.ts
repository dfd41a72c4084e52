import { baseName, extractFileNameToken, extractPathToken, isKnownRootFile } from '../../../lib/paths'

export const SELECTION_DEBOUNCE_MS = 50
export const SCREEN_MARGIN = 8
export const POPOVER_WIDTH = 320
export const POPOVER_HEIGHT = 32
export const POPOVER_GAP = 8

const CONTAINER = '[data-selection-open]'
const CODE = 'code, pre, [data-code-block]'

export type SelectionKind = 'direct' | 'root-first' | 'basename'

export interface SelectionRecord {
  kind: SelectionKind
  raw: string
  path: string
  label: string
  container: Element
  top: number
  left: number
}

const elementOf = (node: Node | null): Element | null => (node instanceof Element ? node : (node?.parentElement ?? null))

/** Where the popover goes for a selection rectangle in a window of the given size. */
export function placePopover(rect: { top: number; bottom: number; left: number; width: number }, viewport: { width: number; height: number }) {
  const w = Math.max(0, Math.min(POPOVER_WIDTH, viewport.width - 2 * SCREEN_MARGIN))
  const low = SCREEN_MARGIN + w / 2
  const high = viewport.width - SCREEN_MARGIN - w / 2
  const centre = rect.left + rect.width / 2
  const left = high < low ? low : Math.min(high, Math.max(low, centre))
  const below = rect.bottom + POPOVER_GAP
  const top = below + POPOVER_HEIGHT <= viewport.height - SCREEN_MARGIN ? below : Math.max(SCREEN_MARGIN, rect.top - POPOVER_GAP - POPOVER_HEIGHT)
  return { top, left, width: w }
}

export function readSelection(selection: Selection | null, viewport = { width: window.innerWidth, height: window.innerHeight }): SelectionRecord | null {
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null
  const anchor = elementOf(selection.anchorNode)
  const focus = elementOf(selection.focusNode)
  const container = anchor?.closest(CONTAINER)
  if (!container || !focus || focus.closest(CONTAINER) !== container || !container.isConnected) return null
  const range = selection.getRangeAt(0)
  if (anchor!.closest(CODE) || focus.closest(CODE) || elementOf(range.commonAncestorContainer)?.closest(CODE)) return null
  for (const code of container.querySelectorAll(CODE)) if (range.intersectsNode(code)) return null

  const raw = selection.toString()
  const pathToken = extractPathToken(raw)
  const fileToken = pathToken === null ? extractFileNameToken(raw) : null
  const path = pathToken ?? fileToken
  if (path === null) return null

  const bounds = range.getBoundingClientRect()
  const rect = bounds.width || bounds.height ? bounds : range.getClientRects()[0]
  if (!rect) return null

  const kind: SelectionKind = pathToken !== null ? (!/[\\/]/.test(pathToken) && isKnownRootFile(pathToken) ? 'root-first' : 'direct') : 'basename'
  const { top, left } = placePopover(rect, viewport)
  return { kind, raw, path, label: baseName(path), container, top, left }
}

/** The first ancestor below the body that scrolls, if any. */
export function scrollParentOf(element: Element): Element | null {
  for (let el = element.parentElement; el && el !== document.body; el = el.parentElement) {
    const style = getComputedStyle(el)
    if (/(auto|scroll|overlay)/.test(`${style.overflow} ${style.overflowX} ${style.overflowY}`)) return el
  }
  return null
}
