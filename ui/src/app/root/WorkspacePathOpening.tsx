import { useMemo, type ReactNode } from 'react'
import { PathOpeningProvider } from '../../components/markdown'
import { useOpenFilePath, useOpenPathFromText, useOptionalOpenWebPreview, useWorkspace } from '../../features/workspace'

// Inside the workspace and preview providers: paths named in chat messages and Markdown open in the
// workspace's preview. Wired here so that neither feature imports the other for it.
export function WorkspacePathOpening({ children }: { children: ReactNode }) {
  const openFilePath = useOpenFilePath()
  const openPathFromText = useOpenPathFromText()
  const openWebPreview = useOptionalOpenWebPreview()
  const { cwd } = useWorkspace()
  const value = useMemo(() => ({ openFilePath, openPathFromText, openWebPreview, cwd }), [openFilePath, openPathFromText, openWebPreview, cwd])
  return <PathOpeningProvider value={value}>{children}</PathOpeningProvider>
}
