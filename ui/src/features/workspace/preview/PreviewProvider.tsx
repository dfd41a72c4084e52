import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, useState, type Dispatch, type ReactNode } from 'react'
import { browserStorage, readKey, writeKey } from '../../../store/safeStorage'
import { useRegionMemory } from '../../../components/regionEvents'
import { useLatest } from '../../../lib/useLatest'
import { SAVE_DELAY_MS, useBackendScopedReset, useSavedLater } from '../stateHooks'
import {
  currentPreviewRecord,
  initialPreviewWidth,
  initialWebPreviewHeight,
  MIN_WEB_PREVIEW_HEIGHT,
  OVERLAY_BREAKPOINT_PX,
  parseStoredPreviewWorkspaces,
  PREVIEW_WIDTH_KEY,
  PREVIEW_WORKSPACES_KEY,
  previewReducer,
  serializePreviewWorkspaces,
  WEB_PREVIEW_HEIGHT_KEY,
  withoutHeld,
  type HeldPreview,
  type PreviewAction,
  type PreviewState,
  type PreviewTab,
  type SnapshotOverlayData,
} from './previewState'

export const PREVIEW_SAVE_DELAY_MS = SAVE_DELAY_MS
export const RESIZE_SETTLE_MS = 100

const PreviewStateContext = createContext<PreviewState | null>(null)
const PreviewDispatchContext = createContext<Dispatch<PreviewAction> | null>(null)

// Leaves a failed tab out of storage (forget) or takes it back in (remember).
export interface PreviewMemory {
  forgetTab(tabId: string): void
  remember(): void
}
const PreviewMemoryContext = createContext<PreviewMemory | null>(null)
const NO_MEMORY: PreviewMemory = { forgetTab: () => {}, remember: () => {} }
export const usePreviewMemory = () => useContext(PreviewMemoryContext) ?? NO_MEMORY

function initialState(): PreviewState {
  const storage = browserStorage()
  const width = typeof window !== 'undefined' ? window.innerWidth : 1280
  return {
    workspaces: parseStoredPreviewWorkspaces(readKey(storage, PREVIEW_WORKSPACES_KEY)),
    currentCwd: null,
    panelWidth: initialPreviewWidth(readKey(storage, PREVIEW_WIDTH_KEY), width),
    overlayMode: width < OVERLAY_BREAKPOINT_PX,
    panelVisible: true,
    snapshotOverlay: null,
  }
}

export function PreviewProvider({ cwd, children }: { cwd: string | null; children?: ReactNode }) {
  const [state, dispatch] = useReducer(previewReducer, undefined, initialState)

  useEffect(() => {
    dispatch({ type: 'SET_CWD', cwd })
  }, [cwd])

  useBackendScopedReset(useCallback(() => dispatch({ type: 'RESET_BACKEND_SCOPED' }), []))

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined
    const onResize = () => {
      clearTimeout(timer)
      timer = setTimeout(() => dispatch({ type: 'SET_OVERLAY_MODE', overlay: window.innerWidth < OVERLAY_BREAKPOINT_PX }), RESIZE_SETTLE_MS)
    }
    window.addEventListener('resize', onResize)
    return () => {
      clearTimeout(timer)
      window.removeEventListener('resize', onResize)
    }
  }, [])

  useEffect(() => {
    writeKey(browserStorage(), PREVIEW_WIDTH_KEY, String(state.panelWidth))
  }, [state.panelWidth])

  // A pane that failed keeps showing its notice; the tab and web page it showed are not stored,
  // so the next start does not open them again, until the user reloads the pane.
  const held = useRef<Record<string, HeldPreview>>({})
  const serialize = useCallback((workspaces: PreviewState['workspaces']) => serializePreviewWorkspaces(withoutHeld(workspaces, held.current)), [])
  useSavedLater(PREVIEW_WORKSPACES_KEY, state.workspaces, serialize)
  const latest = useLatest(state)
  const memory = useMemo(() => {
    // Written once the commit that showed the failure is done, with the state it committed.
    const saveNow = () => queueMicrotask(() => writeKey(browserStorage(), PREVIEW_WORKSPACES_KEY, serialize(latest.current.workspaces)))
    const hold = (tabId: string | null, webPreview: boolean) => {
      const cwd = latest.current.currentCwd
      if (cwd === null) return
      const before = held.current[cwd] ?? { tabIds: [], webPreview: false }
      held.current = {
        ...held.current,
        [cwd]: { tabIds: tabId && !before.tabIds.includes(tabId) ? [...before.tabIds, tabId] : before.tabIds, webPreview: before.webPreview || webPreview },
      }
      saveNow()
    }
    return {
      // The whole pane failed: what it showed, the active tab and the web page.
      forget() {
        const record = currentPreviewRecord(latest.current)
        hold(record.activeTabId, record.webPreviewVisible)
      },
      forgetTab: (tabId: string) => hold(tabId, false),
      remember() {
        if (Object.keys(held.current).length === 0) return
        held.current = {}
        saveNow()
      },
    }
  }, [latest, serialize])
  useRegionMemory('preview-pane', memory)

  return (
    <PreviewDispatchContext.Provider value={dispatch}>
      <PreviewMemoryContext.Provider value={memory}>
        <PreviewStateContext.Provider value={state}>{children}</PreviewStateContext.Provider>
      </PreviewMemoryContext.Provider>
    </PreviewDispatchContext.Provider>
  )
}

function usePreviewDispatch(hook: string): Dispatch<PreviewAction> {
  const dispatch = useContext(PreviewDispatchContext)
  if (!dispatch) throw new Error(`${hook} must be used within a PreviewProvider`)
  return dispatch
}

export type NewPreviewTab = Omit<PreviewTab, 'id'>

function tabOpener(dispatch: Dispatch<PreviewAction>) {
  return (tab: NewPreviewTab) => dispatch({ type: 'OPEN_TAB', tab: { ...tab, id: crypto.randomUUID() } })
}

export function usePreview() {
  const state = useContext(PreviewStateContext)
  const dispatch = useContext(PreviewDispatchContext)
  if (!state || !dispatch) throw new Error('usePreview must be used within a PreviewProvider')
  const record = currentPreviewRecord(state)
  const operations = useMemo(
    () => ({
      openTab: tabOpener(dispatch),
      closeTab: (tabId: string) => dispatch({ type: 'CLOSE_TAB', tabId }),
      switchTab: (tabId: string) => dispatch({ type: 'SWITCH_TAB', tabId }),
      updateTabContent: (tabId: string, content: string) => dispatch({ type: 'UPDATE_TAB_CONTENT', tabId, content }),
      closeAll: () => dispatch({ type: 'CLOSE_ALL' }),
      hidePanel: () => dispatch({ type: 'HIDE_PANEL' }),
      showPanel: () => dispatch({ type: 'SHOW_PANEL' }),
      setWidth: (width: number) => dispatch({ type: 'SET_WIDTH', width }),
      closeSnapshotOverlay: () => dispatch({ type: 'CLOSE_SNAPSHOT_OVERLAY' }),
      openWebPreview: (url: string) => dispatch({ type: 'SET_WEB_PREVIEW_URL', url }),
      showWebPreview: () => dispatch({ type: 'SHOW_WEB_PREVIEW' }),
      hideWebPreview: () => dispatch({ type: 'HIDE_WEB_PREVIEW' }),
    }),
    [dispatch],
  )
  return {
    cwd: state.currentCwd,
    tabs: record.tabs,
    activeTabId: record.activeTabId,
    activeTab: record.tabs.find((t) => t.id === record.activeTabId) ?? null,
    webPreviewUrl: record.webPreviewUrl,
    webPreviewVisible: record.webPreviewVisible,
    panelWidth: state.panelWidth,
    overlayMode: state.overlayMode,
    panelVisible: state.panelVisible,
    snapshotOverlay: state.snapshotOverlay,
    ...operations,
  }
}

export function useOpenTab() {
  const dispatch = usePreviewDispatch('useOpenTab')
  return useMemo(() => tabOpener(dispatch), [dispatch])
}

/** `openTab` where a preview provider is mounted, else null (the tree can live without a preview). */
export function useOptionalOpenTab() {
  const dispatch = useContext(PreviewDispatchContext)
  return useMemo(() => (dispatch ? tabOpener(dispatch) : null), [dispatch])
}

export function useShowSnapshotOverlay() {
  const dispatch = usePreviewDispatch('useShowSnapshotOverlay')
  return useCallback((data: SnapshotOverlayData) => dispatch({ type: 'SHOW_SNAPSHOT_OVERLAY', data }), [dispatch])
}

function webPreviewOpener(dispatch: Dispatch<PreviewAction>) {
  return (url: string) => {
    dispatch({ type: 'SET_WEB_PREVIEW_URL', url })
    dispatch({ type: 'SHOW_PANEL' })
  }
}

export function useOpenWebPreview() {
  const dispatch = usePreviewDispatch('useOpenWebPreview')
  return useMemo(() => webPreviewOpener(dispatch), [dispatch])
}

/** The web-preview opener, or null where no preview provider is mounted (links then open outside). */
export function useOptionalOpenWebPreview() {
  const dispatch = useContext(PreviewDispatchContext)
  return useMemo(() => (dispatch ? webPreviewOpener(dispatch) : null), [dispatch])
}

export function useWebPreviewHeight() {
  const [webPreviewHeight, setHeight] = useState(() => initialWebPreviewHeight(readKey(browserStorage(), WEB_PREVIEW_HEIGHT_KEY)))
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const setWebPreviewHeight = useCallback((height: number) => {
    const next = Math.max(MIN_WEB_PREVIEW_HEIGHT, Number.isFinite(height) ? height : MIN_WEB_PREVIEW_HEIGHT)
    setHeight(next)
    clearTimeout(timer.current)
    timer.current = setTimeout(() => writeKey(browserStorage(), WEB_PREVIEW_HEIGHT_KEY, String(next)), PREVIEW_SAVE_DELAY_MS)
  }, [])
  return { webPreviewHeight, setWebPreviewHeight }
}
