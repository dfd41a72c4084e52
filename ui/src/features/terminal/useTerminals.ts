import { useEffect, useMemo } from 'react'
import type { TerminalInfo } from './createTerminalStore'
import { useStore } from '../../lib/store'
import { terminalStore } from './terminalStore'

const EMPTY: TerminalInfo[] = []

const operations = {
  createTerminal: terminalStore.createTerminal,
  closeTerminal: terminalStore.closeTerminal,
  setActiveTerminal: terminalStore.setActiveTerminal,
  togglePanel: terminalStore.togglePanel,
  showPanel: terminalStore.showPanel,
  hidePanel: terminalStore.hidePanel,
  setPanelHeight: terminalStore.setPanelHeight,
}

// The terminal store as one workspace sees it; the workspace shown becomes the one the panel
// toggles act on.
export function useTerminals(cwd: string | null) {
  const state = useStore(terminalStore)
  useEffect(() => {
    terminalStore.setActiveCwd(cwd)
  }, [cwd])
  const all = state.terminals
  const terminals = useMemo(() => (cwd === null ? EMPTY : all.filter((t) => t.cwd === cwd)), [all, cwd])
  return {
    terminals,
    allTerminals: all,
    activeTerminalId: cwd === null ? null : (state.activeTerminalPerCwd[cwd] ?? null),
    activeTerminalPerCwd: state.activeTerminalPerCwd,
    activeCwd: state.activeCwd,
    panelVisible: cwd === null ? false : state.panelVisiblePerCwd[cwd] === true,
    panelHeight: state.panelHeight,
    ...operations,
  }
}

// What the main view's terminal button and shortcut do: a first terminal for a workspace
// without one, else show or hide its panel.
export function toggleTerminal(cwd: string | null): void {
  if (!cwd) return
  if (terminalStore.getState().terminals.some((t) => t.cwd === cwd)) {
    terminalStore.setActiveCwd(cwd)
    terminalStore.togglePanel()
    return
  }
  terminalStore.createTerminal(cwd).catch((error: unknown) => console.error('[terminal-store] Failed to create terminal:', error))
}
