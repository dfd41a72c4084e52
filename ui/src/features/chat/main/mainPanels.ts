import { createContext, useContext } from 'react'

// What the main view's shortcuts and buttons do with the panels around the chat. The window that
// mounts those panels provides it; without them every control is inert.
export interface MainPanelControls {
  // Preview tabs exist and the preview panel is visible.
  isPreviewOpen: boolean
  togglePreview(): void
  closePreview(): void
  toggleTerminal(): void
}

const NO_PANELS: MainPanelControls = {
  isPreviewOpen: false,
  togglePreview: () => {},
  closePreview: () => {},
  toggleTerminal: () => {},
}

export const MainPanelControlsContext = createContext<MainPanelControls>(NO_PANELS)

export const useMainPanelControls = () => useContext(MainPanelControlsContext)
