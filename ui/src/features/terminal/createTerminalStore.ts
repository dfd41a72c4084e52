import { createStore } from '../../lib/store'
import { readKey, removeKey, writeKey, type KeyValueStorage } from '../../store/safeStorage'

export interface TerminalInfo {
  terminalId: string
  cwd: string
  title: string
  exited?: boolean
  exitCode?: number | null
  [key: string]: unknown
}

export interface TerminalStoreState {
  terminals: TerminalInfo[]
  activeTerminalPerCwd: Record<string, string>
  panelVisiblePerCwd: Record<string, boolean>
  activeCwd: string | null
  panelHeight: number
}

export const PANEL_HEIGHT_KEY = 'kova-terminal-panel-height'
// Folders whose terminal panel failed while shown: the backend's list does not open it there again.
export const FAILED_PANELS_KEY = 'kova-terminal-panel-failed'
export const DEFAULT_PANEL_HEIGHT = 250
export const MIN_PANEL_HEIGHT = 120
export const MAX_PANEL_FRACTION = 0.6

export interface TerminalStoreDeps {
  invoke: (channel: 'terminal.create' | 'terminal.close', params: Record<string, unknown>) => Promise<unknown>
  // Registers a backend event handler; the store keeps its two for the page's life.
  on: (channel: 'terminal.onExit' | 'terminal.onList', handler: (data: unknown) => void) => void
  storage: KeyValueStorage | null
  innerHeight: () => number
}

// A stored height that is not a number (hand-edited, another build's value) gives the default
// rather than a panel of no height.
export function readPanelHeight(storage: KeyValueStorage | null): number {
  const text = readKey(storage, PANEL_HEIGHT_KEY)
  if (text === null || text === '') return DEFAULT_PANEL_HEIGHT
  const value = Number(text)
  return Number.isFinite(value) ? Math.max(MIN_PANEL_HEIGHT, value) : DEFAULT_PANEL_HEIGHT
}

export function readFailedPanels(storage: KeyValueStorage | null): Set<string> {
  try {
    const list: unknown = JSON.parse(readKey(storage, FAILED_PANELS_KEY) ?? '[]')
    return new Set(Array.isArray(list) ? list.filter((cwd): cwd is string => typeof cwd === 'string') : [])
  } catch {
    return new Set()
  }
}

export function clampPanelHeight(height: number, innerHeight: number): number {
  const requested = Number.isFinite(height) ? height : DEFAULT_PANEL_HEIGHT
  return Math.max(MIN_PANEL_HEIGHT, Math.min(requested, MAX_PANEL_FRACTION * innerHeight))
}

function isTerminalInfo(value: unknown): value is TerminalInfo {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.terminalId === 'string' && v.terminalId !== '' && typeof v.cwd === 'string'
}

// Records the views cannot key or place are dropped; the first of two with one id wins.
function usableTerminals(list: unknown[]): TerminalInfo[] {
  const seen = new Set<string>()
  const out: TerminalInfo[] = []
  for (const item of list) {
    if (!isTerminalInfo(item) || seen.has(item.terminalId)) continue
    seen.add(item.terminalId)
    out.push(item)
  }
  return out
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!Object.hasOwn(map, key)) return map
  const copy = { ...map }
  delete copy[key]
  return copy
}

export function stateAfterClose(state: TerminalStoreState, terminalId: string): TerminalStoreState {
  const closed = state.terminals.find((t) => t.terminalId === terminalId)
  const terminals = state.terminals.filter((t) => t.terminalId !== terminalId)
  let active = state.activeTerminalPerCwd
  let visible = state.panelVisiblePerCwd
  if (closed) {
    const remaining = terminals.filter((t) => t.cwd === closed.cwd)
    if (remaining.length > 0) {
      if (active[closed.cwd] === terminalId) active = { ...active, [closed.cwd]: remaining[remaining.length - 1].terminalId }
    } else {
      active = without(active, closed.cwd)
      visible = without(visible, closed.cwd)
    }
  }
  return { ...state, terminals, activeTerminalPerCwd: active, panelVisiblePerCwd: visible }
}

// `held`: folders whose panel stays as it is (closed at a start) whatever the list holds.
export function stateAfterList(state: TerminalStoreState, list: TerminalInfo[], held: ReadonlySet<string> = new Set()): TerminalStoreState {
  const active = { ...state.activeTerminalPerCwd }
  const visible = { ...state.panelVisiblePerCwd }
  for (const t of list) {
    if (!Object.hasOwn(active, t.cwd)) active[t.cwd] = t.terminalId
    if (!held.has(t.cwd)) visible[t.cwd] = true
  }
  const listed = new Set(list.map((t) => t.terminalId))
  for (const [cwd, id] of Object.entries(active)) {
    if (listed.has(id)) continue
    const first = list.find((t) => t.cwd === cwd)
    if (first) active[cwd] = first.terminalId
    else {
      delete active[cwd]
      delete visible[cwd]
    }
  }
  return { ...state, terminals: list, activeTerminalPerCwd: active, panelVisiblePerCwd: visible }
}

export function createTerminalStore(deps: TerminalStoreDeps) {
  const store = createStore<TerminalStoreState>({
    terminals: [],
    activeTerminalPerCwd: {},
    panelVisiblePerCwd: {},
    activeCwd: null,
    panelHeight: readPanelHeight(deps.storage),
  })
  const update = (fn: (state: TerminalStoreState) => TerminalStoreState) => store.setState(fn, true)
  const failedPanels = readFailedPanels(deps.storage)
  const storeFailedPanels = () => {
    if (failedPanels.size === 0) removeKey(deps.storage, FAILED_PANELS_KEY)
    else writeKey(deps.storage, FAILED_PANELS_KEY, JSON.stringify([...failedPanels]))
  }
  // The user opening the panel again is their say: the folder's panel is restored as usual again.
  const release = (cwd: string | null) => {
    if (cwd !== null && failedPanels.delete(cwd)) storeFailedPanels()
  }
  const setVisible = (visible: boolean) => {
    if (visible) release(store.getState().activeCwd)
    update((s) => {
      const cwd = s.activeCwd
      if (cwd === null || s.panelVisiblePerCwd[cwd] === visible) return s
      return { ...s, panelVisiblePerCwd: { ...s.panelVisiblePerCwd, [cwd]: visible } }
    })
  }

  const terminalStore = {
    getState: store.getState,
    subscribe(listener: () => void): () => void {
      return store.subscribe(() => listener())
    },

    async createTerminal(cwd: string): Promise<void> {
      const created = await deps.invoke('terminal.create', { cwd })
      if (!isTerminalInfo(created)) throw new Error('terminal.create returned no terminal')
      release(created.cwd)
      update((s) => ({
        ...s,
        terminals: [...s.terminals.filter((t) => t.terminalId !== created.terminalId), created],
        activeTerminalPerCwd: { ...s.activeTerminalPerCwd, [created.cwd]: created.terminalId },
        panelVisiblePerCwd: { ...s.panelVisiblePerCwd, [created.cwd]: true },
        activeCwd: created.cwd,
      }))
    },

    async closeTerminal(terminalId: string): Promise<void> {
      await deps.invoke('terminal.close', { terminalId })
      update((s) => stateAfterClose(s, terminalId))
    },

    setActiveTerminal(terminalId: string): void {
      update((s) => {
        const t = s.terminals.find((x) => x.terminalId === terminalId)
        if (!t || s.activeTerminalPerCwd[t.cwd] === terminalId) return s
        return { ...s, activeTerminalPerCwd: { ...s.activeTerminalPerCwd, [t.cwd]: terminalId } }
      })
    },

    setActiveCwd(cwd: string | null): void {
      update((s) => (s.activeCwd === cwd ? s : { ...s, activeCwd: cwd }))
    },

    togglePanel(): void {
      const s = store.getState()
      const cwd = s.activeCwd
      if (cwd === null) return
      const shown = s.panelVisiblePerCwd[cwd] === true
      if (!shown && !s.terminals.some((t) => t.cwd === cwd)) return
      setVisible(!shown)
    },

    showPanel: () => setVisible(true),
    hidePanel: () => setVisible(false),

    setPanelHeight(height: number): void {
      const next = clampPanelHeight(height, deps.innerHeight())
      writeKey(deps.storage, PANEL_HEIGHT_KEY, String(next))
      update((s) => (s.panelHeight === next ? s : { ...s, panelHeight: next }))
    },

    // The panel failed while it showed the active folder: the next start does not open it there.
    forgetPanel(): void {
      const cwd = store.getState().activeCwd
      if (cwd === null || failedPanels.has(cwd)) return
      failedPanels.add(cwd)
      storeFailedPanels()
    },
    rememberPanel: () => release(store.getState().activeCwd),

    clearBackendScopedState(): void {
      update((s) => ({ ...s, terminals: [], activeTerminalPerCwd: {}, panelVisiblePerCwd: {}, activeCwd: null }))
    },
  }

  deps.on('terminal.onExit', (data) => {
    const { terminalId, exitCode } = (data ?? {}) as { terminalId?: unknown; exitCode?: unknown }
    console.info(`[terminal-store] Process exited: ${String(terminalId)} (code: ${String(exitCode)})`)
    update((s) => {
      if (!s.terminals.some((t) => t.terminalId === terminalId)) return s
      return {
        ...s,
        terminals: s.terminals.map((t) => (t.terminalId === terminalId ? { ...t, exited: true, exitCode: exitCode as number | null } : t)),
      }
    })
  })

  deps.on('terminal.onList', (data) => {
    const raw = (data ?? {}) as { terminals?: unknown }
    // A list that is not a list says nothing about what runs; it must not close every tab.
    if (!Array.isArray(raw.terminals)) {
      console.warn('[terminal-store] Ignored a terminal list without terminals')
      return
    }
    const list = usableTerminals(raw.terminals)
    console.info(`[terminal-store] Synced ${list.length} terminals from sidecar`)
    update((s) => stateAfterList(s, list, failedPanels))
  })

  return terminalStore
}

export type TerminalStore = ReturnType<typeof createTerminalStore>
