import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { usePreview, usePreviewPlacement, useWorkspace } from '../../features/workspace'
import { appStore, useAppStore, type AppState } from '../../store'

type Pane = 'tree' | 'sidebar'

const selectSidebarCollapsed = (s: AppState) => s.ui.sidebarCollapsed

// The tree's own drag limit; narrowing it to make room stops there too.
const MIN_TREE_WIDTH = 160

// How far the panes of the main view reach past the window (each keeps its own minimum, so the
// row overflows instead of shrinking).
const overflowOf = (view: Element | null) => (view ? view.scrollWidth - view.clientWidth : 0)

/**
 * Folds the side panes when the window is too narrow for them: the sidebar first (its folded
 * strip keeps New Chat and Settings), then the file tree. The pane the user opened last is not
 * folded: the other one is, and a tree that still does not fit is narrowed toward its minimum.
 * A pane folded for room opens again once the window is wide enough for it; one the user folded
 * stays folded.
 */
export function FoldPanesToFit({ hasTree }: { hasTree: boolean }) {
  const anchor = useRef<HTMLSpanElement>(null)
  const { collapsed: treeCollapsed, setCollapsed: setTreeCollapsed, panelWidth: treeWidth, setWidth: setTreeWidth } = useWorkspace()
  const sidebarCollapsed = useAppStore(selectSidebarCollapsed)
  const placement = usePreviewPlacement()
  const { panelWidth: previewWidth } = usePreview()
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth)
  const lastOpened = useRef<Pane | null>(null)
  const seen = useRef({ tree: treeCollapsed, sidebar: sidebarCollapsed })
  // Folded or unfolded here, not by the user: the collapsed value each pane is expected to take.
  const own = useRef<Partial<Record<Pane, boolean>>>({})
  // Panes folded for room, with the window width they need to open again.
  const foldedForRoom = useRef(new Map<Pane, number>())

  const [resized, setResized] = useState(0)
  useEffect(() => {
    const onResize = () => setWindowWidth(window.innerWidth)
    window.addEventListener('resize', onResize)
    return () => window.removeEventListener('resize', onResize)
  }, [])
  // A pane that grows by itself (the sidebar's width animates open) is checked again as it grows.
  useEffect(() => {
    const view = anchor.current?.closest('[data-testid=main-chat-view]')
    if (!view || typeof ResizeObserver === 'undefined') return
    const observer = new ResizeObserver(() => setResized((n) => n + 1))
    for (const child of Array.from(view.children)) observer.observe(child)
    return () => observer.disconnect()
  }, [hasTree, treeCollapsed, sidebarCollapsed, placement])

  useLayoutEffect(() => {
    const now = { tree: treeCollapsed, sidebar: sidebarCollapsed }
    for (const pane of ['tree', 'sidebar'] as const) {
      if (seen.current[pane] === now[pane]) continue
      if (own.current[pane] === now[pane]) {
        delete own.current[pane]
        continue
      }
      // The user's own fold or open: nothing of it is undone for room later.
      foldedForRoom.current.delete(pane)
      if (!now[pane]) lastOpened.current = pane
    }
    seen.current = now

    const collapse = (pane: Pane, value: boolean) => {
      own.current[pane] = value
      if (pane === 'tree') setTreeCollapsed(value)
      else if (sidebarCollapsed !== value) appStore.actions.toggleSidebar()
    }
    const overflow = overflowOf(anchor.current?.closest('[data-testid=main-chat-view]') ?? null)
    if (overflow <= 1) {
      // Wide enough again: open what was folded for room, the one that needs least first.
      const ready = [...foldedForRoom.current].filter(([, needs]) => needs <= window.innerWidth).sort((a, b) => a[1] - b[1])[0]
      if (!ready) return
      const [pane] = ready
      foldedForRoom.current.delete(pane)
      if ((pane === 'tree' ? treeCollapsed : sidebarCollapsed) && (pane !== 'tree' || hasTree)) collapse(pane, false)
      return
    }
    const open: Pane[] = []
    if (!sidebarCollapsed) open.push('sidebar')
    if (hasTree && !treeCollapsed) open.push('tree')
    const fold = open.find((p) => p !== lastOpened.current)
    if (fold) {
      foldedForRoom.current.set(fold, window.innerWidth + Math.ceil(overflow))
      collapse(fold, true)
    } else if (open.includes('tree') && treeWidth > MIN_TREE_WIDTH) {
      // The tree the user asked for stays: it gives up width instead, down to its minimum.
      setTreeWidth(Math.max(MIN_TREE_WIDTH, treeWidth - Math.ceil(overflow)))
    }
  }, [hasTree, treeCollapsed, sidebarCollapsed, treeWidth, placement, previewWidth, windowWidth, resized, setTreeCollapsed, setTreeWidth])

  return <span ref={anchor} hidden />
}
