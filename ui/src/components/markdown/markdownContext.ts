import { createContext, useContext } from 'react'

export interface MarkdownSettings {
  enableInlineCodeOpen: boolean
  // Only the Markdown file preview resolves relative images and links against its own folder.
  baseDir: string | null
}

export const MarkdownSettingsContext = createContext<MarkdownSettings>({ enableInlineCodeOpen: false, baseDir: null })
export const MarkdownBaseDirContext = createContext<string | null>(null)

export const useMarkdownSettings = () => useContext(MarkdownSettingsContext)

// Set around a code block whose closing fence has not arrived yet.
export const StreamingCodeContext = createContext(false)
