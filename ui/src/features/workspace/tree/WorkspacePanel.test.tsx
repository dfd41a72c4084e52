import { act, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import type { KovaboxGlobal } from '../../../shell'
import { localTransport } from '../../../lib/transport'
import { PreviewProvider } from '../preview/PreviewProvider'
import { ROOT_RETRY_MS, WorkspacePanel } from './WorkspacePanel'
import { WorkspaceProvider } from './WorkspaceProvider'

let listings: number
let failListing: boolean

beforeEach(() => {
  localStorage.clear()
  listings = 0
  failListing = true
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(bridge, 'invoke').mockImplementation(async (descriptor) => {
    if (descriptor.channel !== 'workspace.listDir') return null
    listings++
    if (failListing) throw new Error('Bridge disconnected')
    return { entries: [{ name: 'README.md', relativePath: 'README.md', path: '/w/README.md', isDirectory: false }] }
  })
})
afterEach(() => {
  localTransport.publishExternalState('disconnected')
  vi.restoreAllMocks()
})

describe('WorkspacePanel first listing', () => {
  it('lists the root again when the connection comes back after the first listing failed', async () => {
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <WorkspacePanel cwd="/w" isProcessing={false} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    await waitFor(() => expect(listings).toBe(1))
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to load directory:', expect.any(Error)))
    failListing = false
    act(() => localTransport.publishExternalState('connecting'))
    act(() => localTransport.publishExternalState('connected'))
    expect(await screen.findByText('README.md')).toBeTruthy()
    expect(listings).toBe(2)
  })
  it('tries a first listing that failed while connected again, without a Refresh', async () => {
    act(() => localTransport.publishExternalState('connected'))
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <WorkspacePanel cwd="/w" isProcessing={false} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    // Two failures: the listing at mount, and one more once the connection state has settled.
    await waitFor(() => expect(listings).toBe(1))
    await new Promise((r) => setTimeout(r, 100))
    const failed = listings
    await waitFor(() => expect(listings).toBe(failed + 1), { timeout: ROOT_RETRY_MS * 3 })
    failListing = false
    expect(await screen.findByText('README.md', {}, { timeout: ROOT_RETRY_MS * 5 })).toBeTruthy()
  })
})

describe('WorkspacePanel files dropped on the shell window', () => {
  const tree = {
    '': [
      { name: 'src', relativePath: 'src', path: '/w/src', isDirectory: true },
      { name: 'README.md', relativePath: 'README.md', path: '/w/README.md', isDirectory: false },
    ],
  }
  // A shell whose drop event the test fires, and whose file reads answer from `files`.
  function fakeShell(files: Record<string, string>) {
    const drops: Array<(payload: unknown) => void> = []
    const reads: string[] = []
    window.__KOVABOX__ = {
      label: 'main',
      platform: 'linux',
      crashReports: false,
      invoke: vi.fn(async (cmd: string, args?: object) => {
        const { path, maxBytes } = args as { path: string; maxBytes: number }
        if (cmd !== 'read_dropped_file') return null
        reads.push(path)
        const text = files[path]
        if (text === undefined) throw 'not a regular file: ' + path
        return text.length > maxBytes ? { size: text.length } : { size: text.length, data: btoa(text) }
      }),
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        if (event === 'kova://drag-drop') drops.push(handler)
        return () => drops.splice(drops.indexOf(handler), 1)
      }),
    } satisfies KovaboxGlobal
    return { drops, reads }
  }
  const imports = () =>
    vi
      .mocked(bridge.invoke)
      .mock.calls.filter(([d]) => d.channel === 'workspace.importFiles')
      .map(([, params]) => params)

  beforeEach(() => {
    failListing = false
    vi.mocked(bridge.invoke).mockImplementation(async (descriptor, params) => {
      if (descriptor.channel === 'workspace.listDir') return { entries: tree[((params as { relativePath?: string }).relativePath ?? '') as ''] ?? [] }
      if (descriptor.channel === 'workspace.importFiles') return { conflicts: [] }
      return null
    })
  })
  afterEach(() => {
    delete window.__KOVABOX__
    delete (document as { elementFromPoint?: unknown }).elementFromPoint
  })

  it('imports into the folder row under the drop, reading the files through the shell', async () => {
    const { drops, reads } = fakeShell({ '/home/u/a.txt': 'alpha', '/home/u/b.md': 'beta' })
    const view = render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <WorkspacePanel cwd="/w" isProcessing={false} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    const folder = await within(view.container).findByText('src')
    await waitFor(() => expect(drops.length).toBeGreaterThan(0))
    const under = (el: Element | null) => {
      document.elementFromPoint = () => el
    }

    // Over the folder its row is outlined, until the files leave.
    const row = folder.closest('[data-tree-path]')!
    under(folder)
    act(() => drops.forEach((d) => d({ type: 'over', paths: [], position: { x: 40, y: 30 } })))
    expect(row.className).toContain('outline-primary')
    act(() => drops.forEach((d) => d({ type: 'leave', paths: [] })))
    expect(row.className).not.toContain('outline-primary')
    under(document.body)
    act(() => drops.forEach((d) => d({ type: 'over', paths: [], position: { x: 900, y: 30 } })))
    expect(row.className).not.toContain('outline-primary')

    under(folder)
    act(() => drops.forEach((d) => d({ type: 'drop', paths: ['/home/u/a.txt', '/home/u/b.md'], position: { x: 40, y: 30 } })))
    await waitFor(() => expect(imports()).toHaveLength(1))
    expect(imports()[0]).toEqual({
      targetDir: '/w/src',
      overwrite: false,
      files: [
        { name: 'a.txt', data: btoa('alpha') },
        { name: 'b.md', data: btoa('beta') },
      ],
    })
    expect(reads).toEqual(['/home/u/a.txt', '/home/u/b.md'])

    // On a file row: that file's folder, the root here. Outside the tree: not the tree's drop.
    under(within(view.container).getByText('README.md'))
    act(() => drops.forEach((d) => d({ type: 'drop', paths: ['/home/u/a.txt'], position: { x: 40, y: 54 } })))
    await waitFor(() => expect(imports()).toHaveLength(2))
    expect(imports()[1]).toMatchObject({ targetDir: '/w' })
    under(document.body)
    act(() => drops.forEach((d) => d({ type: 'drop', paths: ['/home/u/a.txt'], position: { x: 900, y: 30 } })))
    act(() => drops.forEach((d) => d({ type: 'drop', paths: ['/home/u/a.txt'] })))
    await new Promise((r) => setTimeout(r, 20))
    expect(imports()).toHaveLength(2)
  })
})
