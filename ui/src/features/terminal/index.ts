/**
 * Terminals run by the backend in the current folder.
 *
 * The main chat view mounts `<TerminalPanel cwd={folder} visible={panelVisible} />` below the chat
 * for as long as a folder is current — also while a team channel, a pending tab or the welcome
 * screen is shown — so the emulators keep their screens and scrollback; unmounting it throws the
 * screens away (the shells keep running in the backend). `visible` is `useTerminals(folder)
 * .panelVisible`. The terminal button and the toggle shortcut call `toggleTerminal(folder)`.
 * Inside the workspace's `PreviewProvider`, local web addresses clicked in a terminal open in its
 * web preview (or in `openWebPreview` when given); elsewhere every link opens outside.
 *
 * Loading this module creates `terminalStore`, which the application store's backend-scoped reset
 * clears. The emulator itself (`TerminalView`) loads with the first terminal.
 */
export { TerminalPanel, type TerminalPanelProps } from './TerminalPanel'
export { useTerminals, toggleTerminal } from './useTerminals'
export { terminalStore } from './terminalStore'
export { useTerminalTheme, cssColorToHex } from './terminalTheme'
export type { TerminalInfo, TerminalStoreState } from './createTerminalStore'
