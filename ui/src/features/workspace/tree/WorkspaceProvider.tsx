import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, type Dispatch, type ReactNode } from 'react'
import { toast } from 'sonner'
import { getFileKind, pathSegments, relativePathWithin } from '../../../lib/paths'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { browserStorage, readKey, writeKey } from '../../../store/safeStorage'
import { i18n } from '../../../lib/i18n'
import { localTransport } from '../../../lib/transport'
import { useTransportState } from '../../../store'
import { useOptionalOpenTab } from '../preview/PreviewProvider'
import { useBackendScopedReset, useSavedLater } from '../stateHooks'
import { useLatest } from '../../../lib/useLatest'
import { startWatch, stopWatch } from './watch'
import {
  EMPTY_TREE_STATE,
  initialWorkspaceWidth,
  isMissingDirectoryError,
  parseStoredWorkspaceStates,
  serializeWorkspaceStates,
  WORKSPACE_COLLAPSED_KEY,
  WORKSPACE_STATES_KEY,
  WORKSPACE_WIDTH_KEY,
  workspaceReducer,
  type WorkspaceAction,
  type WorkspaceEntry,
  type WorkspaceState,
} from './workspaceState'

interface WorkspaceContextValue {
  state: WorkspaceState
  // The state as last rendered: checks of "already listed / expanded" read it, not the future.
  latest: { readonly current: WorkspaceState }
  getCurrentCwd: () => string | null
}

const WorkspaceStateContext = createContext<WorkspaceContextValue | null>(null)
const WorkspaceDispatchContext = createContext<Dispatch<WorkspaceAction> | null>(null)

function initialState(): WorkspaceState {
  const storage = browserStorage()
  return {
    workspaces: parseStoredWorkspaceStates(readKey(storage, WORKSPACE_STATES_KEY)),
    currentCwd: null,
    collapsed: readKey(storage, WORKSPACE_COLLAPSED_KEY) === 'true',
    panelWidth: initialWorkspaceWidth(readKey(storage, WORKSPACE_WIDTH_KEY)),
  }
}

export function WorkspaceProvider({ cwd, children }: { cwd: string | null; children?: ReactNode }) {
  const [state, dispatch] = useReducer(workspaceReducer, undefined, initialState)
  const latest = useLatest(state)
  const transportState = useTransportState()

  useEffect(() => {
    dispatch({ type: 'SET_CWD', cwd })
  }, [cwd])

  useBackendScopedReset(useCallback(() => dispatch({ type: 'RESET_BACKEND_SCOPED' }), []))

  // The watch follows the current workspace while connected, and is asked for again on every
  // reconnect.
  const current = state.currentCwd
  const wasConnected = useRef(transportState === 'connected')
  useEffect(() => {
    const connected = transportState === 'connected'
    if (connected && !wasConnected.current && current) void startWatch(current)
    wasConnected.current = connected
  }, [transportState, current])
  useEffect(() => {
    if (!current) return
    if (localTransport.getState() === 'connected') void startWatch(current)
    return () => {
      if (localTransport.getState() === 'connected') void stopWatch(current)
    }
  }, [current])

  useEffect(() => {
    writeKey(browserStorage(), WORKSPACE_WIDTH_KEY, String(state.panelWidth))
  }, [state.panelWidth])
  useEffect(() => {
    writeKey(browserStorage(), WORKSPACE_COLLAPSED_KEY, String(state.collapsed))
  }, [state.collapsed])

  useSavedLater(WORKSPACE_STATES_KEY, state.workspaces, serializeWorkspaceStates)

  const getCurrentCwd = useCallback(() => latest.current.currentCwd, [latest])
  const value = useMemo(() => ({ state, latest, getCurrentCwd }), [state, latest, getCurrentCwd])
  return (
    <WorkspaceDispatchContext.Provider value={dispatch}>
      <WorkspaceStateContext.Provider value={value}>{children}</WorkspaceStateContext.Provider>
    </WorkspaceDispatchContext.Provider>
  )
}

interface ListResult {
  entries?: unknown
  truncated?: unknown
}

function asEntries(value: unknown): WorkspaceEntry[] {
  if (!Array.isArray(value)) return []
  return value
    .filter((e): e is WorkspaceEntry => !!e && typeof e.name === 'string' && typeof e.relativePath === 'string' && typeof e.path === 'string')
    .map((e) => (typeof e.isDirectory === 'boolean' ? e : { ...e, isDirectory: false }))
}

export function useWorkspace() {
  const context = useContext(WorkspaceStateContext)
  const dispatch = useContext(WorkspaceDispatchContext)
  if (!context || !dispatch) throw new Error('useWorkspace must be used within a WorkspaceProvider')
  const openTab = useOptionalOpenTab()
  const { state, latest } = context

  const operations = useMemo(() => {
    const loadDirectory = async (cwd: string, relativePath: string = ''): Promise<boolean> => {
      dispatch({ type: 'SET_LOADING', cwd, relativePath, loading: true })
      try {
        const params = relativePath ? { cwd, relativePath } : { cwd }
        const result = (await bridge.invoke<ListResult | null>(rpcChannels.workspace.listDir, params)) ?? {}
        dispatch({ type: 'SET_ENTRIES', cwd, relativePath, entries: asEntries(result.entries), truncated: result.truncated === true })
        return true
      } catch (error) {
        if (relativePath !== '' && isMissingDirectoryError(error)) {
          dispatch({ type: 'PRUNE_MISSING_DIR', cwd, relativePath })
          console.warn('[workspace] Removed stale expanded directory:', relativePath, error)
        } else {
          console.error('Failed to load directory:', error)
        }
        return false
      } finally {
        dispatch({ type: 'SET_LOADING', cwd, relativePath, loading: false })
      }
    }

    const recordOf = (cwd: string) => latest.current.workspaces[cwd] ?? EMPTY_TREE_STATE

    const toggleDirectory = async (cwd: string, relativePath: string): Promise<void> => {
      const before = recordOf(cwd)
      dispatch({ type: 'TOGGLE_DIR', cwd, relativePath })
      if (!before.expandedKeys.has(relativePath) && before.tree[relativePath] === undefined) {
        await loadDirectory(cwd, relativePath)
      }
    }

    const openFile = async (entry: WorkspaceEntry): Promise<void> => {
      const cwd = latest.current.currentCwd
      if (cwd) dispatch({ type: 'SELECT_PATH', cwd, path: entry.relativePath })
      const kind = getFileKind(entry.name)
      if (!kind.supported) {
        toast.error(i18n.t('workspace.preview.unsupportedFile', { name: entry.name }))
        return
      }
      try {
        if (kind.kind === 'image') {
          const r = await bridge.invoke<{ dataUri?: unknown }>(rpcChannels.workspace.readImageBase64, { filePath: entry.path })
          if (typeof r?.dataUri !== 'string') throw new Error('no image data in the answer')
          openTab?.({ title: entry.name, path: entry.path, contentType: 'image', content: r.dataUri, language: 'image' })
        } else {
          const r = await bridge.invoke<{ content?: unknown; language?: unknown }>(rpcChannels.workspace.readFile, { filePath: entry.path })
          if (typeof r?.content !== 'string') throw new Error('no file content in the answer')
          openTab?.({
            title: entry.name,
            path: entry.path,
            contentType: kind.kind,
            content: r.content,
            language: typeof r.language === 'string' && r.language ? r.language : kind.language,
          })
        }
      } catch (error) {
        console.error('Failed to read file:', error)
      }
    }

    const highlightPath = async (absolutePath: string, cwd: string): Promise<void> => {
      const relative = relativePathWithin(absolutePath, cwd)
      if (!relative) return
      const segments = pathSegments(relative)
      for (let i = 1; i < segments.length; i++) {
        const dir = segments.slice(0, i).join('/')
        dispatch({ type: 'EXPAND_DIR', cwd, relativePath: dir })
        if (recordOf(cwd).tree[dir] === undefined && !(await loadDirectory(cwd, dir))) return
      }
      dispatch({ type: 'SELECT_PATH', cwd, path: segments.join('/') })
    }

    return {
      loadDirectory,
      refreshDirectory: loadDirectory,
      toggleDirectory,
      openFile,
      highlightPath,
      startWatch,
      stopWatch,
      setCollapsed: (collapsed: boolean) => dispatch({ type: 'SET_COLLAPSED', collapsed }),
      setWidth: (width: number) => dispatch({ type: 'SET_WIDTH', width }),
      selectPath: (cwd: string, path: string | null) => dispatch({ type: 'SELECT_PATH', cwd, path }),
    }
  }, [dispatch, latest, openTab])

  const record = (state.currentCwd !== null && state.workspaces[state.currentCwd]) || EMPTY_TREE_STATE
  return {
    cwd: state.currentCwd,
    tree: record.tree,
    expandedKeys: record.expandedKeys,
    selectedPath: record.selectedPath,
    loading: record.loading,
    collapsed: state.collapsed,
    panelWidth: state.panelWidth,
    ...operations,
  }
}

/** Reads the current workspace at the moment a later step needs it, not when the caller rendered. */
export function useCurrentCwdGetter(): () => string | null {
  const context = useContext(WorkspaceStateContext)
  if (!context) throw new Error('useWorkspace must be used within a WorkspaceProvider')
  return context.getCurrentCwd
}
