// The preview panel's state: one set of tabs and one web-preview address per workspace, plus
// panel-wide settings. Pure reducer; the provider stores it and saves it without file contents.
import { parseStoredFolderRecords, showFolder } from '../folderRecords'

export type PreviewContentType = 'code' | 'markdown' | 'diff' | 'image'

export interface PreviewTab {
  id: string
  title: string
  path?: string
  contentType: PreviewContentType
  content: string
  language: string
  needsReload?: boolean
}

export interface PreviewWorkspaceState {
  tabs: PreviewTab[]
  activeTabId: string | null
  webPreviewUrl: string | null
  webPreviewVisible: boolean
}

export interface SnapshotOverlayData {
  content: string
  filePath: string
  snapshotId: string
  createdAt: number
  size: number
}

export interface PreviewState {
  workspaces: Record<string, PreviewWorkspaceState>
  currentCwd: string | null
  panelWidth: number
  overlayMode: boolean
  panelVisible: boolean
  snapshotOverlay: SnapshotOverlayData | null
}

export type PreviewAction =
  | { type: 'SET_CWD'; cwd: string | null }
  | { type: 'OPEN_TAB'; tab: PreviewTab }
  | { type: 'CLOSE_TAB'; tabId: string }
  | { type: 'SWITCH_TAB'; tabId: string }
  | { type: 'UPDATE_TAB_CONTENT'; tabId: string; content: string }
  | { type: 'CLOSE_ALL' }
  | { type: 'HIDE_PANEL' }
  | { type: 'SHOW_PANEL' }
  | { type: 'SET_WIDTH'; width: number }
  | { type: 'SET_OVERLAY_MODE'; overlay: boolean }
  | { type: 'SHOW_SNAPSHOT_OVERLAY'; data: SnapshotOverlayData }
  | { type: 'CLOSE_SNAPSHOT_OVERLAY' }
  | { type: 'SET_WEB_PREVIEW_URL'; url: string }
  | { type: 'SHOW_WEB_PREVIEW' }
  | { type: 'HIDE_WEB_PREVIEW' }
  | { type: 'RESET_BACKEND_SCOPED' }

export const MAX_PREVIEW_TABS = 10
export const OVERLAY_BREAKPOINT_PX = 1200
export const DEFAULT_PREVIEW_WIDTH = 480
export const MIN_PREVIEW_WIDTH = 300
export const DEFAULT_WEB_PREVIEW_HEIGHT = 300
export const MIN_WEB_PREVIEW_HEIGHT = 150

export const EMPTY_TABS: PreviewTab[] = Object.freeze([]) as unknown as PreviewTab[]
export const EMPTY_PREVIEW_RECORD: PreviewWorkspaceState = Object.freeze({
  tabs: EMPTY_TABS,
  activeTabId: null,
  webPreviewUrl: null,
  webPreviewVisible: false,
})

function emptyRecord(): PreviewWorkspaceState {
  return { tabs: [], activeTabId: null, webPreviewUrl: null, webPreviewVisible: false }
}

export function currentPreviewRecord(state: PreviewState): PreviewWorkspaceState {
  return (state.currentCwd !== null && state.workspaces[state.currentCwd]) || EMPTY_PREVIEW_RECORD
}

// Applies `change` to the current record; without one only `panel` (the panel-wide fields) applies.
function withRecord(state: PreviewState, change: (record: PreviewWorkspaceState) => PreviewWorkspaceState, panel: Partial<PreviewState> = {}): PreviewState {
  const cwd = state.currentCwd
  const record = cwd !== null ? state.workspaces[cwd] : undefined
  if (!record) return Object.keys(panel).length ? { ...state, ...panel } : state
  const next = change(record)
  if (next === record && Object.keys(panel).length === 0) return state
  return { ...state, ...panel, workspaces: next === record ? state.workspaces : { ...state.workspaces, [cwd!]: next } }
}

function openTab(record: PreviewWorkspaceState, tab: PreviewTab): PreviewWorkspaceState {
  if (tab.path !== undefined) {
    const existing = record.tabs.find((t) => t.path === tab.path && t.contentType === tab.contentType)
    if (existing) {
      const refreshed = { ...existing, content: tab.content }
      delete refreshed.needsReload
      return { ...record, tabs: record.tabs.map((t) => (t === existing ? refreshed : t)), activeTabId: existing.id }
    }
  }
  let tabs = [...record.tabs, tab]
  if (tabs.length > MAX_PREVIEW_TABS) {
    const drop = tabs.findIndex((t) => t.id !== record.activeTabId && t.id !== tab.id)
    if (drop >= 0) tabs = tabs.filter((_, i) => i !== drop)
  }
  return { ...record, tabs, activeTabId: tab.id }
}

function closeTab(record: PreviewWorkspaceState, tabId: string): PreviewWorkspaceState {
  const index = record.tabs.findIndex((t) => t.id === tabId)
  if (index < 0) return record
  const tabs = record.tabs.filter((t) => t.id !== tabId)
  let activeTabId = record.activeTabId
  if (activeTabId === tabId) activeTabId = tabs.length === 0 ? null : tabs[Math.min(index, tabs.length - 1)].id
  return { ...record, tabs, activeTabId }
}

export function previewReducer(state: PreviewState, action: PreviewAction): PreviewState {
  switch (action.type) {
    case 'SET_CWD':
      return showFolder(state, action.cwd, emptyRecord)
    case 'OPEN_TAB':
      return withRecord(state, (r) => openTab(r, action.tab), state.panelVisible ? {} : { panelVisible: true })
    case 'CLOSE_TAB':
      return withRecord(state, (r) => closeTab(r, action.tabId), state.snapshotOverlay ? { snapshotOverlay: null } : {})
    case 'SWITCH_TAB':
      return withRecord(
        state,
        (r) => (r.activeTabId === action.tabId ? r : { ...r, activeTabId: action.tabId }),
        state.snapshotOverlay ? { snapshotOverlay: null } : {},
      )
    case 'UPDATE_TAB_CONTENT':
      return withRecord(state, (r) => {
        const tab = r.tabs.find((t) => t.id === action.tabId)
        if (!tab || tab.content === action.content) return r
        const updated = { ...tab, content: action.content }
        delete updated.needsReload
        return { ...r, tabs: r.tabs.map((t) => (t === tab ? updated : t)) }
      })
    case 'CLOSE_ALL': {
      const record = currentPreviewRecord(state)
      return withRecord(state, (r) => ({ ...r, tabs: [], activeTabId: null }), {
        panelVisible: record.webPreviewVisible,
        snapshotOverlay: null,
      })
    }
    case 'HIDE_PANEL':
      return state.panelVisible ? { ...state, panelVisible: false } : state
    case 'SHOW_PANEL':
      return state.panelVisible ? state : { ...state, panelVisible: true }
    case 'SET_WIDTH':
      return state.panelWidth === action.width ? state : { ...state, panelWidth: action.width }
    case 'SET_OVERLAY_MODE':
      return state.overlayMode === action.overlay ? state : { ...state, overlayMode: action.overlay }
    case 'SHOW_SNAPSHOT_OVERLAY':
      return { ...state, snapshotOverlay: action.data, panelVisible: true }
    case 'CLOSE_SNAPSHOT_OVERLAY':
      return state.snapshotOverlay ? { ...state, snapshotOverlay: null } : state
    case 'SET_WEB_PREVIEW_URL':
      return withRecord(state, (r) => ({ ...r, webPreviewUrl: action.url, webPreviewVisible: true }), { panelVisible: true })
    case 'SHOW_WEB_PREVIEW':
      return withRecord(state, (r) => (r.webPreviewVisible ? r : { ...r, webPreviewVisible: true }), { panelVisible: true })
    case 'HIDE_WEB_PREVIEW':
      return withRecord(state, (r) => (r.webPreviewVisible ? { ...r, webPreviewVisible: false } : r))
    case 'RESET_BACKEND_SCOPED':
      return { ...state, workspaces: {}, currentCwd: null, panelVisible: false, snapshotOverlay: null }
    default:
      return state
  }
}

// --- storage ---------------------------------------------------------------------------------

export const PREVIEW_WORKSPACES_KEY = 'kova-preview-workspaces'
export const PREVIEW_WIDTH_KEY = 'kova-preview-width'
export const WEB_PREVIEW_HEIGHT_KEY = 'kova-web-preview-height'

const CONTENT_TYPES = new Set(['code', 'markdown', 'diff', 'image'])

function isStoredTab(tab: unknown): tab is PreviewTab {
  const t = tab as PreviewTab
  return (
    !!t &&
    typeof t.id === 'string' &&
    typeof t.title === 'string' &&
    CONTENT_TYPES.has(t.contentType) &&
    (t.path === undefined || typeof t.path === 'string') &&
    typeof t.content === 'string' &&
    typeof t.language === 'string'
  )
}

/** The stored records, or nothing when the text does not hold an object of records. */
export function parseStoredPreviewWorkspaces(text: string | null): Record<string, PreviewWorkspaceState> {
  // A record of the wrong shape would break the panel on every start; such entries are dropped.
  return parseStoredFolderRecords(text, (record) => {
    const r = record as PreviewWorkspaceState
    if (!Array.isArray(r.tabs)) return null
    return {
      tabs: r.tabs.filter(isStoredTab),
      activeTabId: typeof r.activeTabId === 'string' ? r.activeTabId : null,
      webPreviewUrl: typeof r.webPreviewUrl === 'string' ? r.webPreviewUrl : null,
      webPreviewVisible: r.webPreviewVisible === true,
    }
  })
}

export function serializePreviewWorkspaces(workspaces: Record<string, PreviewWorkspaceState>): string {
  const out: Record<string, PreviewWorkspaceState> = {}
  for (const [cwd, record] of Object.entries(workspaces)) {
    out[cwd] = {
      tabs: record.tabs.map((tab) => ({ ...tab, content: '', needsReload: true })),
      activeTabId: record.activeTabId,
      webPreviewUrl: record.webPreviewUrl,
      webPreviewVisible: record.webPreviewVisible,
    }
  }
  return JSON.stringify(out)
}

/** A stored number as given, or null when it is absent or not a finite number. */
export function parseStoredNumber(text: string | null): number | null {
  if (text === null || text.trim() === '') return null
  const value = Number(text)
  return Number.isFinite(value) ? value : null
}

export function initialPreviewWidth(stored: string | null, windowWidth: number): number {
  const value = parseStoredNumber(stored)
  if (value === null) return DEFAULT_PREVIEW_WIDTH
  return Math.max(MIN_PREVIEW_WIDTH, Math.min(value, windowWidth / 2))
}

export function initialWebPreviewHeight(stored: string | null): number {
  const value = parseStoredNumber(stored)
  return value === null ? DEFAULT_WEB_PREVIEW_HEIGHT : Math.max(MIN_WEB_PREVIEW_HEIGHT, value)
}
