import { useCallback, useMemo } from 'react'
import { toast } from 'sonner'
import { baseName, getFileKind, joinPath, pathSegments, relativePathWithin, resolvePath, stripLocationSuffix } from '../../../lib/paths'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { i18n } from '../../../lib/i18n'
import { useOpenTab } from '../preview/PreviewProvider'
import { useCurrentCwdGetter, useWorkspace } from '../tree/WorkspaceProvider'
import { fileErrorMessageKey, isFileNotFoundError, readForPreview } from './readForPreview'

export type OpenStatus = 'opened' | 'unsupported' | 'expired' | 'root_missing' | 'error'
export type OpenPathMode = 'direct' | 'root-first' | 'basename' | (string & {})

export interface SearchMatch {
  name: string
  relativePath: string
  absolutePath: string
  matchKind: string
}

export interface SearchResult {
  status: string
  matches: SearchMatch[]
  truncated: boolean
}

export const SEARCH_RESULT_LIMIT = 10

const t = (key: string, options?: Record<string, unknown>) => i18n.t(key, options)

export function useRevealInTree() {
  const currentCwdNow = useCurrentCwdGetter()
  const { highlightPath } = useWorkspace()
  return useCallback(
    (absolutePath: string) => {
      const cwd = currentCwdNow()
      if (!cwd) return
      const relative = relativePathWithin(absolutePath, cwd)
      if (!relative) return
      void highlightPath([cwd, ...pathSegments(relative)].join('/'), cwd)
    },
    [currentCwdNow, highlightPath],
  )
}

export function useOpenFilePath() {
  const currentCwdNow = useCurrentCwdGetter()
  const openTab = useOpenTab()
  const reveal = useRevealInTree()
  return useCallback(
    async (text: string): Promise<void> => {
      const path = resolvePath(currentCwdNow() ?? '', stripLocationSuffix(text))
      const name = baseName(path, 'file')
      const kind = getFileKind(name)
      if (!kind.supported) {
        toast.error(t('workspace.preview.unsupportedFile', { name }))
        return
      }
      let result
      try {
        result = await readForPreview(path, kind)
      } catch (error) {
        toast.error(t(fileErrorMessageKey(error), { name }))
        return
      }
      openTab({ title: name, path: result.resolvedPath ?? path, contentType: result.contentType, content: result.content, language: result.language })
      reveal(path)
    },
    [currentCwdNow, openTab, reveal],
  )
}

export function usePathOpener() {
  const currentCwdNow = useCurrentCwdGetter()
  const openTab = useOpenTab()
  const reveal = useRevealInTree()
  const openDirectPath = useOpenFilePath()
  const { cwd: currentCwd } = useWorkspace()

  const operations = useMemo(() => {
    const current = currentCwdNow

    const openWithin = async (workspace: string, path: string, silentWhenMissing: boolean): Promise<OpenStatus> => {
      const name = baseName(path, 'file')
      const kind = getFileKind(name)
      if (!kind.supported) {
        toast.error(t('workspace.preview.unsupportedFile', { name }))
        return 'unsupported'
      }
      let result
      try {
        result = await readForPreview(path, kind, workspace)
      } catch (error) {
        if (current() !== workspace) return 'expired'
        if (silentWhenMissing && isFileNotFoundError(error)) return 'root_missing'
        toast.error(t(fileErrorMessageKey(error), { name }))
        return 'error'
      }
      if (current() !== workspace) return 'expired'
      const opened = result.relativePath ? joinPath(workspace, result.relativePath) : (result.resolvedPath ?? path)
      openTab({ title: baseName(opened, name), path: opened, contentType: result.contentType, content: result.content, language: result.language })
      reveal(opened)
      return 'opened'
    }

    const openRootFirstPath = async (text: string): Promise<{ status: OpenStatus }> => {
      const workspace = current()
      if (!workspace) {
        toast.error(t('common.errors.fileOpenFailed', { name: text }))
        return { status: 'error' }
      }
      return { status: await openWithin(workspace, joinPath(workspace, text), true) }
    }

    const searchBasename = async (text: string): Promise<SearchResult | null> => {
      const workspace = current()
      if (!workspace) {
        toast.error(t('common.errors.fileOpenFailed', { name: text }))
        return null
      }
      try {
        const r = await bridge.invoke<{ status: string; matches: SearchMatch[]; truncated?: boolean }>(rpcChannels.workspace.searchFilesByBasename, {
          cwd: workspace,
          filename: text,
          resultLimit: SEARCH_RESULT_LIMIT,
        })
        return { status: r.status, matches: r.matches, truncated: r.truncated === true }
      } catch (error) {
        console.error('[workspace.searchFilesByBasename] failed', error)
        toast.error(t('common.errors.fileOpenFailed', { name: text }))
        return null
      }
    }

    const openSearchResult = async (match: SearchMatch, workspace: string): Promise<boolean> => {
      if (current() !== workspace) {
        toast.error(t('workspace.preview.searchResultsExpired'))
        return false
      }
      return (await openWithin(workspace, match.absolutePath, false)) === 'opened'
    }

    return { openRootFirstPath, searchBasename, openSearchResult }
  }, [currentCwdNow, openTab, reveal])

  return { currentCwd, openDirectPath, ...operations }
}

export function useOpenPathFromText() {
  const currentCwdNow = useCurrentCwdGetter()
  const { openDirectPath, openRootFirstPath, searchBasename, openSearchResult } = usePathOpener()
  return useCallback(
    async (text: string, mode: OpenPathMode): Promise<void> => {
      if (mode === 'direct') return openDirectPath(text)
      const workspace = currentCwdNow()
      if (!workspace) {
        toast.error(t('common.errors.fileOpenFailed', { name: text }))
        return
      }
      if (mode === 'root-first' && (await openRootFirstPath(text)).status !== 'root_missing') return
      const result = await searchBasename(text)
      if (!result) return
      if (currentCwdNow() !== workspace) {
        toast.error(t('workspace.preview.searchResultsExpired'))
        return
      }
      if (result.matches.length === 0) {
        if (result.status === 'complete_no_match') toast.error(t('common.errors.fileNotFound', { name: text }))
        else toast(t('workspace.preview.searchIncomplete', { name: text }))
        return
      }
      if (result.matches.length === 1 && !result.truncated) {
        await openSearchResult(result.matches[0], workspace)
        return
      }
      toast(t('workspace.preview.multipleMatchesFromInlineCode', { name: text, count: result.matches.length }))
    },
    [currentCwdNow, openDirectPath, openRootFirstPath, searchBasename, openSearchResult],
  )
}
