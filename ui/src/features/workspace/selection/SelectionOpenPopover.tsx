import { FileSearch, Loader2 } from 'lucide-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import { createPortal } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { i18n } from '../../../lib/i18n'
import { usePathOpener, type SearchMatch } from '../opening/usePathOpener'
import { useCurrentCwdGetter } from '../tree/WorkspaceProvider'
import { useLatest } from '../../../lib/useLatest'
import { POPOVER_WIDTH, readSelection, scrollParentOf, SCREEN_MARGIN, SELECTION_DEBOUNCE_MS, type SelectionRecord } from './readSelection'

interface MatchMenu {
  expectedCwd: string
  matches: SearchMatch[]
  truncated: boolean
}

const keepSelection = (e: { preventDefault(): void }) => e.preventDefault()

// A caret or selection inside a text field (the event comes from the field, or from the document
// while the field has focus): never text a popover is for.
function inTextField(e: Event) {
  const at = e.target instanceof Element ? e.target : document.activeElement
  return at instanceof HTMLInputElement || at instanceof HTMLTextAreaElement
}

/** A button under a selected file name in chat text that opens or finds the file. */
export function SelectionOpenPopover() {
  const { t } = useTranslation()
  const { currentCwd, openDirectPath, openRootFirstPath, searchBasename, openSearchResult } = usePathOpener()
  const currentCwdNow = useCurrentCwdGetter()
  const [popover, setPopover] = useState<SelectionRecord | null>(null)
  const [busy, setBusy] = useState(false)
  const [menu, setMenu] = useState<MatchMenu | null>(null)
  const popoverRef = useLatest(popover)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const root = useRef<HTMLDivElement>(null)

  const close = useCallback(() => {
    clearTimeout(timer.current)
    setBusy(false)
    setMenu(null)
    setPopover(null)
  }, [])

  useEffect(() => {
    const onChange = (e: Event) => {
      const shown = popoverRef.current
      if (shown) {
        const selection = document.getSelection()
        const anchor = selection?.anchorNode ?? null
        const container = (anchor instanceof Element ? anchor : anchor?.parentElement)?.closest('[data-selection-open]')
        if (!selection || selection.isCollapsed || container !== shown.container || selection.toString() !== shown.raw) {
          close()
          return
        }
      }
      clearTimeout(timer.current)
      // Typing moves the caret on every keystroke; reading the selection would lay the page out
      // again each time.
      if (inTextField(e)) return
      timer.current = setTimeout(() => {
        setBusy(false)
        setMenu(null)
        setPopover(readSelection(document.getSelection()))
      }, SELECTION_DEBOUNCE_MS)
    }
    document.addEventListener('selectionchange', onChange)
    return () => {
      document.removeEventListener('selectionchange', onChange)
      clearTimeout(timer.current)
    }
  }, [close, popoverRef])

  useEffect(() => {
    if (!popover) return
    const onPointerDown = (e: PointerEvent) => {
      const target = e.target
      if (!(target instanceof Node)) return close()
      if (root.current?.contains(target)) return
      if ((target instanceof Element ? target : target.parentElement)?.closest('[data-selection-open]')) return
      close()
    }
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close()
    const scroller = scrollParentOf(popover.container)
    document.addEventListener('pointerdown', onPointerDown, true)
    document.addEventListener('keydown', onKey)
    window.addEventListener('scroll', close)
    scroller?.addEventListener('scroll', close)
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true)
      document.removeEventListener('keydown', onKey)
      window.removeEventListener('scroll', close)
      scroller?.removeEventListener('scroll', close)
    }
  }, [popover, close])

  // A match menu belongs to the workspace it was searched in.
  const [menuCwd, setMenuCwd] = useState(currentCwd)
  if (menuCwd !== currentCwd) {
    setMenuCwd(currentCwd)
    if (menu) {
      setBusy(false)
      setMenu(null)
      setPopover(null)
    }
  }

  const activate = async () => {
    const shown = popover
    if (!shown || busy) return
    if (shown.kind === 'direct') {
      close()
      void openDirectPath(shown.path)
      return
    }
    const workspace = currentCwdNow()
    if (!workspace) {
      toast.error(i18n.t('common.errors.fileOpenFailed', { name: shown.label }))
      close()
      return
    }
    if (shown.kind === 'root-first') {
      setBusy(true)
      const { status } = await openRootFirstPath(shown.path)
      setBusy(false)
      if (status !== 'root_missing') {
        close()
        return
      }
    }
    setBusy(true)
    setMenu(null)
    const result = await searchBasename(shown.path)
    const stillShown = popoverRef.current
    if (!result || !stillShown || stillShown.path !== shown.path) {
      setBusy(false)
      return
    }
    if (currentCwdNow() !== workspace) {
      toast.error(i18n.t('workspace.preview.searchResultsExpired'))
      close()
      return
    }
    if (result.matches.length === 0) {
      setBusy(false)
      if (result.status === 'complete_no_match') {
        toast.error(i18n.t('common.errors.fileNotFound', { name: shown.path }))
        close()
      } else {
        toast(i18n.t('workspace.preview.searchIncomplete', { name: shown.path }))
      }
      return
    }
    if (result.matches.length === 1 && !result.truncated) {
      await openSearchResult(result.matches[0], workspace)
      close()
      return
    }
    setBusy(false)
    setMenu({ expectedCwd: workspace, matches: result.matches, truncated: result.truncated })
  }

  const choose = async (match: SearchMatch) => {
    if (!menu) return
    if (currentCwdNow() !== menu.expectedCwd) {
      toast.error(i18n.t('workspace.preview.searchResultsExpired'))
      close()
      return
    }
    const opened = await openSearchResult(match, menu.expectedCwd)
    if (opened || currentCwdNow() !== menu.expectedCwd) close()
  }

  if (!popover) return null
  const width = Math.max(0, Math.min(POPOVER_WIDTH, window.innerWidth - 2 * SCREEN_MARGIN))
  const label = busy
    ? t('workspace.preview.searchingSelection', { name: popover.label })
    : popover.kind === 'basename'
      ? t('workspace.preview.findFromSelection', { name: popover.label })
      : t('workspace.preview.openFromSelection', { name: popover.label })
  return createPortal(
    <div
      ref={root}
      className="fixed z-overlay flex flex-col items-center"
      style={{ top: popover.top, left: popover.left - width / 2, width }}
      data-testid="selection-popover"
    >
      <button
        type="button"
        disabled={busy}
        onPointerDown={keepSelection}
        onMouseDown={keepSelection}
        onClick={() => void activate()}
        className="flex h-8 max-w-full items-center gap-1.5 rounded-md border bg-popover px-3 text-xs shadow-md hover:bg-muted disabled:opacity-70"
      >
        {busy ? <Loader2 className="size-3.5 shrink-0 animate-spin" /> : <FileSearch className="size-3.5 shrink-0" />}
        <span className="truncate">{label}</span>
      </button>
      {menu && (
        <div role="menu" className="mt-1 max-h-64 w-full overflow-y-auto rounded-md border bg-popover p-1 text-xs shadow-md" data-testid="selection-matches">
          {menu.matches.map((match) => (
            <button
              key={`${match.matchKind}:${match.absolutePath}`}
              type="button"
              role="menuitem"
              onPointerDown={keepSelection}
              onMouseDown={keepSelection}
              onClick={() => void choose(match)}
              className="flex w-full flex-col items-start rounded px-2 py-1 text-left hover:bg-muted"
            >
              <span>{match.name}</span>
              <span className="text-[0.7rem] text-muted-foreground">{match.relativePath}</span>
            </button>
          ))}
          {menu.truncated && <div className="px-2 py-1 text-muted-foreground">{t('workspace.preview.searchResultsTruncated')}</div>}
        </div>
      )}
    </div>,
    document.body,
  )
}
