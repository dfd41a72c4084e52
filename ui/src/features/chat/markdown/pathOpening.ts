// Stand-ins for the workspace's file-opening hooks until they are on main: same signatures; an open
// is only noted on the console, since there is no preview to show it in yet.
export type PathOpenMode = 'direct' | 'root-first' | 'basename'

function note(what: string, path: string): Promise<void> {
  console.info(`[chat] ${what}:`, path)
  return Promise.resolve()
}

const openFilePath = (path: string) => note('open file', path)
const openPathFromText = (path: string, mode: PathOpenMode) => note(`open ${mode}`, path)

export function useOpenFilePath(): (path: string) => Promise<void> {
  return openFilePath
}

export function useOpenPathFromText(): (path: string, mode: PathOpenMode) => Promise<void> {
  return openPathFromText
}

// The built-in web preview, or null when no preview provider is mounted.
export function useOptionalOpenWebPreview(): ((url: string) => void) | null {
  return null
}

// The current workspace folder, against which relative link targets are resolved.
export function useCurrentWorkspaceDir(): string | null {
  return null
}
