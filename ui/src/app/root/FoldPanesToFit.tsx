import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { usePreview, usePreviewPlacement, useWorkspace } from '../../features/workspace'
import { appStore, useAppStore, type AppState } from '../../store'

type Pane = 'tree' | 'sidebar'

const selectSidebarCollapsed = (s: AppState) => s.ui.sidebarCollapsed

// Whether the panes of the main view need more width than the window has (each keeps its own
// minimum, so the row overflows instead of shrinking).
const overflows = (view: Element | null) => !!view && view.scrollWidth > view.clientWidth + 1

/**
 * Folds the side panes when the window is too narrow for them: the sidebar first (its folded
 * strip keeps New Chat and Settings), then the file tree, but the pane the user opened last goes
 * last. Both can be opened again; what does not fit then folds the other one.
 */
export function FoldPanesToFit({ hasTree }: { hasTree: boolean }) {
  const anchor = useRef<HTMLSpanElement>(null)
  const { collapsed: treeCollapsed, setCollapsed: setTreeCollapsed, panelWidth: treeWidth } = useWorkspace()
  const sidebarCollapsed = useAppStore(selectSidebarCollapsed)
  const placement = usePreviewPlacement()
  const { panelWidth: previewWidth } = usePreview()
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth)
  const lastOpened = useRef<Pane | null>(null)
  const seen = useRef({ tree: treeCollapsed, sidebar: sidebarCollapsed })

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
    if (seen.current.tree && !treeCollapsed) lastOpened.current = 'tree'
    if (seen.current.sidebar && !sidebarCollapsed) lastOpened.current = 'sidebar'
    seen.current = { tree: treeCollapsed, sidebar: sidebarCollapsed }
    if (!overflows(anchor.current?.closest('[data-testid=main-chat-view]') ?? null)) return
    const open: Pane[] = []
    if (!sidebarCollapsed) open.push('sidebar')
    if (hasTree && !treeCollapsed) open.push('tree')
    const fold = open.find((p) => p !== lastOpened.current) ?? open[0]
    if (fold === 'tree') setTreeCollapsed(true)
    else if (fold === 'sidebar') appStore.actions.toggleSidebar()
  }, [hasTree, treeCollapsed, sidebarCollapsed, treeWidth, placement, previewWidth, windowWidth, resized, setTreeCollapsed])

  return <span ref={anchor} hidden />
}
