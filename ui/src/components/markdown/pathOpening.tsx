import { createContext, useContext } from 'react'

export type PathOpenMode = 'direct' | 'root-first' | 'basename'

export interface PathOpening {
  openFilePath: (path: string) => Promise<void>
  openPathFromText: (path: string, mode: PathOpenMode) => Promise<void>
  // The built-in web preview, or null when links open outside.
  openWebPreview: ((url: string) => void) | null
  // The current workspace folder, against which relative link targets are resolved.
  cwd: string | null
}

// Outside a workspace (Markdown in a dialog, say) there is no preview to show a file in: an open
// is only noted.
function note(what: string, path: string): Promise<void> {
  console.info(`[chat] ${what}:`, path)
  return Promise.resolve()
}

const DETACHED: PathOpening = {
  openFilePath: (path) => note('open file', path),
  openPathFromText: (path, mode) => note(`open ${mode}`, path),
  openWebPreview: null,
  cwd: null,
}

const PathOpeningContext = createContext<PathOpening>(DETACHED)

// Given by the app from the workspace (see app/root/WorkspacePathOpening.tsx): paths in messages and
// Markdown below it open in the workspace's preview.
export const PathOpeningProvider = PathOpeningContext.Provider

export const useOpenFilePath = () => useContext(PathOpeningContext).openFilePath
export const useOpenPathFromText = () => useContext(PathOpeningContext).openPathFromText
export const useOptionalOpenWebPreview = () => useContext(PathOpeningContext).openWebPreview
export const useCurrentWorkspaceDir = () => useContext(PathOpeningContext).cwd
