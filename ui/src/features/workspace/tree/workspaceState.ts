import { errorMessage } from '../../../lib/errorMessage'
import { parseStoredFolderRecords, showFolder } from '../folderRecords'
// The file tree's state: listings cached per workspace, expanded directories, selection and the
// listings in flight. Pure reducer; the provider keeps it and saves expansion and selection.

export interface WorkspaceEntry {
  name: string
  relativePath: string
  path: string
  isDirectory: boolean
}

export interface WorkspaceTreeState {
  tree: Record<string, WorkspaceEntry[]>
  expandedKeys: ReadonlySet<string>
  selectedPath: string | null
  loading: ReadonlySet<string>
}

export interface WorkspaceState {
  workspaces: Record<string, WorkspaceTreeState>
  currentCwd: string | null
  collapsed: boolean
  panelWidth: number
}

export type WorkspaceAction =
  | { type: 'SET_CWD'; cwd: string | null }
  | { type: 'SET_ENTRIES'; cwd: string; relativePath: string; entries: WorkspaceEntry[]; truncated: boolean }
  | { type: 'TOGGLE_DIR'; cwd: string; relativePath: string }
  | { type: 'EXPAND_DIR'; cwd: string; relativePath: string }
  | { type: 'PRUNE_MISSING_DIR'; cwd: string; relativePath: string }
  | { type: 'SELECT_PATH'; cwd: string; path: string | null }
  | { type: 'SET_LOADING'; cwd: string; relativePath: string; loading: boolean }
  | { type: 'SET_COLLAPSED'; collapsed: boolean }
  | { type: 'SET_WIDTH'; width: number }
  | { type: 'RESET_BACKEND_SCOPED' }

export const DEFAULT_WORKSPACE_WIDTH = 260
export const MIN_WORKSPACE_WIDTH = 160
export const MAX_WORKSPACE_WIDTH = 500

export const EMPTY_KEYS: ReadonlySet<string> = Object.freeze(new Set<string>())
export const EMPTY_TREE: Record<string, WorkspaceEntry[]> = Object.freeze({}) as Record<string, WorkspaceEntry[]>
export const EMPTY_TREE_STATE: WorkspaceTreeState = Object.freeze({
  tree: EMPTY_TREE,
  expandedKeys: EMPTY_KEYS,
  selectedPath: null,
  loading: EMPTY_KEYS,
})

export function emptyTreeState(): WorkspaceTreeState {
  return { tree: {}, expandedKeys: new Set(), selectedPath: null, loading: new Set() }
}

export function inSubtree(path: string, directory: string): boolean {
  return directory === '' || path === directory || path.startsWith(directory + '/')
}

function parentOf(relativePath: string): string {
  const i = relativePath.lastIndexOf('/')
  return i < 0 ? '' : relativePath.slice(0, i)
}

/** Whether a relative path is known to exist by the listings held so far. */
export function existsInTree(tree: Record<string, WorkspaceEntry[]>, path: string): boolean {
  if (path === '') return tree[''] !== undefined
  if (tree[path] !== undefined) return true
  return tree[parentOf(path)]?.some((e) => e.relativePath === path) ?? false
}

function withoutSubtree(record: WorkspaceTreeState, directory: string): WorkspaceTreeState {
  const tree: Record<string, WorkspaceEntry[]> = {}
  for (const [key, list] of Object.entries(record.tree)) if (!inSubtree(key, directory)) tree[key] = list
  const expandedKeys = new Set([...record.expandedKeys].filter((k) => !inSubtree(k, directory)))
  const loading = new Set([...record.loading].filter((k) => !inSubtree(k, directory)))
  const selectedPath = record.selectedPath !== null && inSubtree(record.selectedPath, directory) ? null : record.selectedPath
  return { tree, expandedKeys, loading, selectedPath }
}

function setEntries(record: WorkspaceTreeState, dir: string, entries: WorkspaceEntry[], truncated: boolean): WorkspaceTreeState {
  const previous = record.tree[dir] ?? []
  let next: WorkspaceTreeState = { ...record, tree: { ...record.tree, [dir]: entries } }
  if (!truncated) {
    const kept = new Set(entries.filter((e) => e.isDirectory).map((e) => e.name))
    for (const old of previous) {
      if (old.isDirectory && !kept.has(old.name)) {
        const pruned = withoutSubtree(next, old.relativePath)
        // The directory's own listing was just stored under `dir`; keep it.
        next = { ...pruned, tree: { ...pruned.tree, [dir]: entries } }
      }
    }
  }
  if (dir === '' && next.selectedPath !== null && !existsInTree(next.tree, next.selectedPath)) next = { ...next, selectedPath: null }
  return next
}

function changeRecord(state: WorkspaceState, cwd: string, change: (record: WorkspaceTreeState) => WorkspaceTreeState): WorkspaceState {
  const record = state.workspaces[cwd]
  if (!record) return state
  const next = change(record)
  return next === record ? state : { ...state, workspaces: { ...state.workspaces, [cwd]: next } }
}

function withKey(set: ReadonlySet<string>, key: string, on: boolean): ReadonlySet<string> {
  if (set.has(key) === on) return set
  const next = new Set(set)
  if (on) next.add(key)
  else next.delete(key)
  return next
}

export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case 'SET_CWD':
      return showFolder(state, action.cwd, emptyTreeState)
    case 'SET_ENTRIES':
      return changeRecord(state, action.cwd, (r) => setEntries(r, action.relativePath, action.entries, action.truncated))
    case 'TOGGLE_DIR':
      return changeRecord(state, action.cwd, (r) => ({
        ...r,
        expandedKeys: withKey(r.expandedKeys, action.relativePath, !r.expandedKeys.has(action.relativePath)),
      }))
    case 'EXPAND_DIR':
      return changeRecord(state, action.cwd, (r) => {
        const expandedKeys = withKey(r.expandedKeys, action.relativePath, true)
        return expandedKeys === r.expandedKeys ? r : { ...r, expandedKeys }
      })
    case 'PRUNE_MISSING_DIR':
      return changeRecord(state, action.cwd, (r) => {
        const next = withoutSubtree(r, action.relativePath)
        return next.selectedPath !== null && !existsInTree(next.tree, next.selectedPath) ? { ...next, selectedPath: null } : next
      })
    case 'SELECT_PATH':
      return changeRecord(state, action.cwd, (r) => (r.selectedPath === action.path ? r : { ...r, selectedPath: action.path }))
    case 'SET_LOADING':
      return changeRecord(state, action.cwd, (r) => {
        const loading = withKey(r.loading, action.relativePath, action.loading)
        return loading === r.loading ? r : { ...r, loading }
      })
    case 'SET_COLLAPSED':
      return state.collapsed === action.collapsed ? state : { ...state, collapsed: action.collapsed }
    case 'SET_WIDTH':
      return state.panelWidth === action.width ? state : { ...state, panelWidth: action.width }
    case 'RESET_BACKEND_SCOPED':
      return { ...state, workspaces: {}, currentCwd: null }
    default:
      return state
  }
}

// --- storage ---------------------------------------------------------------------------------

export const WORKSPACE_STATES_KEY = 'kova-workspace-states'
export const WORKSPACE_WIDTH_KEY = 'kova-workspace-width'
export const WORKSPACE_COLLAPSED_KEY = 'kova-workspace-collapsed'

export function parseStoredWorkspaceStates(text: string | null): Record<string, WorkspaceTreeState> {
  return parseStoredFolderRecords(text, (record) => {
    const raw = record as { expandedKeys?: unknown; selectedPath?: unknown }
    const keys = Array.isArray(raw.expandedKeys) ? raw.expandedKeys.filter((k): k is string => typeof k === 'string') : []
    return {
      tree: {},
      expandedKeys: new Set(keys),
      selectedPath: typeof raw.selectedPath === 'string' ? raw.selectedPath : null,
      loading: new Set(),
    }
  })
}

export function serializeWorkspaceStates(workspaces: Record<string, WorkspaceTreeState>): string {
  const out: Record<string, { expandedKeys: string[]; selectedPath: string | null }> = {}
  for (const [cwd, r] of Object.entries(workspaces)) out[cwd] = { expandedKeys: [...r.expandedKeys], selectedPath: r.selectedPath }
  return JSON.stringify(out)
}

export function initialWorkspaceWidth(stored: string | null): number {
  if (stored === null || stored.trim() === '') return DEFAULT_WORKSPACE_WIDTH
  const value = Number(stored)
  if (!Number.isFinite(value)) return DEFAULT_WORKSPACE_WIDTH
  return Math.min(MAX_WORKSPACE_WIDTH, Math.max(MIN_WORKSPACE_WIDTH, value))
}

const NOT_FOUND = /ENOENT|ENOTDIR|no such file or directory|not a directory/i
export function isMissingDirectoryError(error: unknown): boolean {
  return NOT_FOUND.test(errorMessage(error))
}
