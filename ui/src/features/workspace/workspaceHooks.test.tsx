import { act, renderHook, waitFor } from '@testing-library/react'
import type { ReactNode } from 'react'
import { toast } from 'sonner'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../lib/protocol'
import { useOpenPathFromText } from './opening/usePathOpener'
import { PreviewProvider, usePreview } from './preview/PreviewProvider'
import { PREVIEW_WORKSPACES_KEY } from './preview/previewState'
import { useReloadActiveTab } from './preview/useReloadActiveTab'
import { startWatch } from './tree/watch'
import { useWorkspace, WorkspaceProvider } from './tree/WorkspaceProvider'

type Answer = (params: Record<string, unknown>) => unknown
let answers: Record<string, Answer>
let calls: { channel: string; params: Record<string, unknown> }[]

beforeEach(() => {
  localStorage.clear()
  answers = {}
  calls = []
  vi.spyOn(bridge, 'invoke').mockImplementation(async (descriptor, params) => {
    const p = (params ?? {}) as Record<string, unknown>
    calls.push({ channel: descriptor.channel, params: p })
    const answer = answers[descriptor.channel]
    if (!answer) return null
    return answer(p)
  })
})
afterEach(() => vi.useRealTimers())

const toastTexts = () => toast.getHistory().map((t) => ('title' in t ? t.title : ''))
const sent = (channel: string) => calls.filter((c) => c.channel === channel)

function wrapper(cwd: { current: string | null }) {
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <WorkspaceProvider cwd={cwd.current}>
        <PreviewProvider cwd={cwd.current}>{children}</PreviewProvider>
      </WorkspaceProvider>
    )
  }
}

const useBoth = () => ({ ws: useWorkspace(), preview: usePreview(), openFromText: useOpenPathFromText() })

describe('workspace tree operations', () => {
  it('lists a directory once on first expansion, never on collapse or re-expansion', async () => {
    answers['workspace.listDir'] = (p) => ({ entries: p.relativePath ? [] : [{ name: 'src', relativePath: 'src', path: '/w/src', isDirectory: true }] })
    const { result } = renderHook(useBoth, { wrapper: wrapper({ current: '/w' }) })
    await waitFor(() => expect(result.current.ws.cwd).toBe('/w'))
    await act(() => result.current.ws.toggleDirectory('/w', 'src'))
    await act(() => result.current.ws.toggleDirectory('/w', 'src'))
    await act(() => result.current.ws.toggleDirectory('/w', 'src'))
    expect(sent('workspace.listDir').map((c) => c.params)).toEqual([{ cwd: '/w', relativePath: 'src' }])
    expect(result.current.ws.expandedKeys.has('src')).toBe(true)
  })

  it('reveals a deep file by listing the missing ancestors in order', async () => {
    answers['workspace.listDir'] = () => ({ entries: [] })
    const { result } = renderHook(useBoth, { wrapper: wrapper({ current: 'C:\\Proj' }) })
    await waitFor(() => expect(result.current.ws.cwd).toBe('C:\\Proj'))
    await act(() => result.current.ws.highlightPath('c:\\proj\\a\\b\\f.ts', 'C:\\Proj'))
    expect(sent('workspace.listDir').map((c) => c.params.relativePath)).toEqual(['a', 'a/b'])
    expect(result.current.ws.selectedPath).toBe('a/b/f.ts')
    await act(() => result.current.ws.highlightPath('/elsewhere/x.ts', 'C:\\Proj'))
    expect(result.current.ws.selectedPath).toBe('a/b/f.ts')
  })

  it('an unsupported file only shows the message, without a request', async () => {
    const error = vi.spyOn(toast, 'error').mockReturnValue(1)
    const { result } = renderHook(useBoth, { wrapper: wrapper({ current: '/w' }) })
    await act(() => result.current.ws.openFile({ name: 'a.pdf', relativePath: 'a.pdf', path: '/w/a.pdf', isDirectory: false }))
    expect(error).toHaveBeenCalledWith('Preview is not supported for this file type: a.pdf')
    expect(sent('workspace.readFile')).toEqual([])
  })

  it('startWatch tries four times, about 200, 600 and 1800 ms apart, then warns once', async () => {
    vi.useFakeTimers()
    answers['workspace.startWatch'] = () => {
      throw new Error('watch failed')
    }
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const done = startWatch('/w')
    const times: number[] = []
    const start = Date.now()
    for (const step of [0, 200, 600, 1800]) {
      await vi.advanceTimersByTimeAsync(step)
      times.push(sent('workspace.startWatch').length)
    }
    await done
    expect(times).toEqual([1, 2, 3, 4])
    expect(Date.now() - start).toBe(2600)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toBe('[workspace] startWatch retry exhausted')
  })
})

describe('preview reload', () => {
  it('restored tabs read again when shown; a tab closed during the read stays closed', async () => {
    localStorage.setItem(
      PREVIEW_WORKSPACES_KEY,
      JSON.stringify({
        '/w': {
          tabs: [
            { id: 'a', title: 'a.ts', path: '/w/a.ts', contentType: 'code', content: '', language: 'typescript', needsReload: true },
            { id: 'b', title: 'b.ts', path: '/w/b.ts', contentType: 'code', content: '', language: 'typescript', needsReload: true },
          ],
          activeTabId: 'a',
          webPreviewUrl: null,
          webPreviewVisible: false,
        },
      }),
    )
    let release: (v: unknown) => void = () => {}
    answers['workspace.readFile'] = (p) => (p.filePath === '/w/a.ts' ? new Promise((r) => (release = r)) : { content: 'B' })
    const { result } = renderHook(
      () => {
        useReloadActiveTab()
        return usePreview()
      },
      { wrapper: wrapper({ current: '/w' }) },
    )
    await waitFor(() => expect(sent('workspace.readFile')).toHaveLength(1))
    act(() => result.current.closeTab('a'))
    await waitFor(() => expect(sent('workspace.readFile')).toHaveLength(2))
    await act(async () => release({ content: 'A' }))
    await waitFor(() => expect(result.current.tabs.map((t) => [t.id, t.content, t.needsReload])).toEqual([['b', 'B', undefined]]))
  })
})

describe('opening a path from text', () => {
  it('root-first falls back to a name search without a not-found toast, and opens the one match', async () => {
    const error = vi.spyOn(toast, 'error').mockReturnValue(1)
    answers['workspace.readFile'] = (p) => {
      if (p.filePath === '/w/README.md') throw new Error('ENOENT: no such file or directory')
      return { content: 'docs', resolvedPath: p.filePath, relativePath: 'docs/README.md' }
    }
    answers['workspace.searchFilesByBasename'] = () => ({
      status: 'complete',
      matches: [{ name: 'README.md', relativePath: 'docs/README.md', absolutePath: '/w/docs/README.md', matchKind: 'exact' }],
      truncated: false,
    })
    answers['workspace.listDir'] = () => ({ entries: [] })
    const { result } = renderHook(useBoth, { wrapper: wrapper({ current: '/w' }) })
    await waitFor(() => expect(result.current.ws.cwd).toBe('/w'))
    await act(() => result.current.openFromText('README.md', 'root-first'))
    expect(error).not.toHaveBeenCalled()
    expect(sent('workspace.searchFilesByBasename')[0].params).toEqual({ cwd: '/w', filename: 'README.md', resultLimit: 10 })
    expect(result.current.preview.tabs.map((t) => [t.title, t.path, t.content])).toEqual([['README.md', '/w/docs/README.md', 'docs']])
  })

  it.each([
    [{ status: 'complete_no_match', matches: [], truncated: false }, 'error', 'File not found: x.md'],
    [{ status: 'timeout', matches: [], truncated: false }, 'plain', 'Search incomplete for x.md'],
    [
      { status: 'complete', matches: [{ name: 'x.md', relativePath: 'a/x.md', absolutePath: '/w/a/x.md', matchKind: 'exact' }], truncated: true },
      'plain',
      '1 files match — select the filename in text to choose',
    ],
  ])('a search answering %j shows a toast', async (answer, kind, text) => {
    const error = vi.spyOn(toast, 'error').mockReturnValue(1)
    answers['workspace.searchFilesByBasename'] = () => answer
    const { result } = renderHook(useBoth, { wrapper: wrapper({ current: '/w' }) })
    await waitFor(() => expect(result.current.ws.cwd).toBe('/w'))
    await act(() => result.current.openFromText('x.md', 'basename'))
    if (kind === 'error') expect(error).toHaveBeenCalledWith(text)
    else expect(error).not.toHaveBeenCalled()
    // Plain toasts land in sonner's queue, which the page's Toaster shows.
    if (kind === 'plain') expect(document.body.textContent + JSON.stringify(toastTexts())).toContain(text)
    expect(sent('workspace.readFile')).toEqual([])
  })

  it('a read that finishes after the workspace changed opens nothing', async () => {
    const cwd = { current: '/w' as string | null }
    let release: (v: unknown) => void = () => {}
    answers['workspace.readFile'] = () => new Promise((r) => (release = r))
    const { result, rerender } = renderHook(useBoth, { wrapper: wrapper(cwd) })
    await waitFor(() => expect(result.current.ws.cwd).toBe('/w'))
    let done: Promise<void> = Promise.resolve()
    act(() => {
      done = result.current.openFromText('package.json', 'root-first')
    })
    cwd.current = '/other'
    rerender()
    await waitFor(() => expect(result.current.ws.cwd).toBe('/other'))
    await act(async () => {
      release({ content: '{}', relativePath: 'package.json' })
      await done
    })
    expect(result.current.preview.tabs).toEqual([])
    expect(sent('workspace.searchFilesByBasename')).toEqual([])
  })
})
