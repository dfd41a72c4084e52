import { act, fireEvent, render, screen } from '@testing-library/react'
import { useEffect } from 'react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { WorkspaceProvider } from '../tree/WorkspaceProvider'
import { OverlayPreview, PreviewPane } from './PreviewPane'
import { usePreview, useShowSnapshotOverlay, PreviewProvider, PREVIEW_SAVE_DELAY_MS } from './PreviewProvider'
import { RegionBoundary } from '../../../components/RegionBoundary'
import '../../../lib/i18n'

// A code viewer that throws while its content says so, as a viewer with a fault would.
const failing = { on: true }
vi.mock('../viewers/CodeViewer', () => ({
  CodeViewer: ({ content }: { content: string }) => {
    if (content === 'broken' && failing.on) throw new Error('viewer exploded')
    return <pre data-testid="code-viewer">{content}</pre>
  },
}))

let preview: ReturnType<typeof usePreview>
function Probe({ onPreview }: { onPreview: (value: ReturnType<typeof usePreview>) => void }) {
  const value = usePreview()
  useEffect(() => {
    onPreview(value)
  })
  return null
}

// The pane loads its viewers on the first open file; loaded once here, off the test's clock.
beforeAll(async () => {
  await import('../viewers/TabContentView')
})

beforeEach(() => {
  localStorage.clear()
  failing.on = true
  vi.spyOn(bridge, 'invoke').mockResolvedValue(null)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // The test DOM has no CSS.escape; the tab strip uses it to find the active tab.
  if (!globalThis.CSS?.escape) vi.stubGlobal('CSS', { escape: (text: string) => text })
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

function renderPane() {
  render(
    <WorkspaceProvider cwd="/w">
      <PreviewProvider cwd="/w">
        <Probe onPreview={(value) => (preview = value)} />
        <PreviewPane />
        <button type="button">elsewhere</button>
      </PreviewProvider>
    </WorkspaceProvider>,
  )
}

const open = (title: string, content: string) => act(() => preview.openTab({ title, contentType: 'code', content, language: 'typescript' }))

describe('preview error boundary', () => {
  it('a viewer that throws shows its error in the pane; the tabs, other tabs and the page keep working', async () => {
    renderPane()
    await open('good.ts', 'fine text')
    await open('bad.ts', 'broken')

    // The viewers' code loads with the first open file.
    const alert = await screen.findByRole('alert')
    expect(alert.textContent).toContain('Something went wrong')
    expect(alert.textContent).toContain('viewer exploded')
    expect(console.error).toHaveBeenCalledWith('[ErrorBoundary] Caught render error:', expect.any(Error), expect.any(String))
    expect(screen.getByRole('button', { name: 'elsewhere' })).toBeTruthy()

    // Another tab renders normally: the boundary is per tab.
    await act(() => preview.switchTab(preview.tabs.find((t) => t.title === 'good.ts')!.id))
    expect(screen.queryByRole('alert')).toBeNull()
    expect(screen.getByTestId('code-viewer').textContent).toBe('fine text')

    // Back on the broken tab, "Try again" renders it again once it no longer throws.
    await act(() => preview.switchTab(preview.tabs.find((t) => t.title === 'bad.ts')!.id))
    expect(screen.getByRole('alert')).toBeTruthy()
    failing.on = false
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }))
    expect(screen.queryByRole('alert')).toBeNull()
    expect(screen.getByTestId('code-viewer').textContent).toBe('broken')
  })
})

describe('floating preview of a narrow window', () => {
  it('shows a picked snapshot version over the file, as the docked pane does', async () => {
    const showSnapshot: { current: ReturnType<typeof useShowSnapshotOverlay> | null } = { current: null }
    function SnapshotProbe() {
      const show = useShowSnapshotOverlay()
      useEffect(() => {
        showSnapshot.current = show
      })
      return null
    }
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <Probe onPreview={(value) => (preview = value)} />
          <SnapshotProbe />
          <OverlayPreview />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    expect(preview.overlayMode).toBe(true)
    await open('app.ts', 'today')
    await screen.findByTestId('preview-overlay')
    act(() => showSnapshot.current!({ content: 'yesterday', filePath: '/w/app.ts', snapshotId: 'v1', createdAt: 1, size: 9 }))
    const overlay = await screen.findByTestId('snapshot-overlay')
    expect(screen.getByTestId('preview-overlay').contains(overlay)).toBe(true)
  })
})

describe('a preview pane that failed', () => {
  // Draws the active tab's title; throws for the tab named "bad.ts" while `failing.on` holds.
  function Pane() {
    const p = usePreview()
    if (p.activeTab?.title === 'bad.ts' && failing.on) throw new Error('pane exploded')
    return <p>{p.activeTab?.title ?? 'none'}</p>
  }
  const stored = () =>
    JSON.parse(localStorage.getItem('kova-preview-workspaces') ?? '{}')['/w'] as {
      tabs: { title: string; id: string }[]
      activeTabId: string | null
      webPreviewVisible: boolean
    }
  const titles = () => stored().tabs.map((t) => t.title)

  it('does not store the tab and web page it showed, so the next start does not bring them back, until it is reloaded', async () => {
    const view = render(
      <PreviewProvider cwd="/w">
        <Probe onPreview={(value) => (preview = value)} />
        <RegionBoundary region="preview-pane">
          <Pane />
        </RegionBoundary>
      </PreviewProvider>,
    )
    await open('good.ts', 'x')
    act(() => preview.openWebPreview('http://127.0.0.1:5173/'))
    await open('bad.ts', 'x')
    expect(document.querySelector('[data-region-failed="preview-pane"]')).toBeTruthy()

    // Stored at once, without the failed tab; the other tab is kept and becomes the active one.
    expect(titles()).toEqual(['good.ts'])
    expect(stored().activeTabId).toBe(stored().tabs[0].id)
    expect(stored().webPreviewVisible).toBe(false)
    // Later saves leave them out too.
    await open('other.md', 'y')
    await act(() => new Promise((resolve) => setTimeout(resolve, PREVIEW_SAVE_DELAY_MS + 50)))
    expect(titles()).toEqual(['good.ts', 'other.md'])

    // The next start shows what was stored.
    view.unmount()
    render(
      <PreviewProvider cwd="/w">
        <Probe onPreview={(value) => (preview = value)} />
        <Pane />
      </PreviewProvider>,
    )
    expect(preview.tabs.map((t) => t.title)).toEqual(['good.ts', 'other.md'])
    expect(preview.webPreviewVisible).toBe(false)
    expect(preview.webPreviewUrl).toBe('http://127.0.0.1:5173/')
  })

  it('a tab whose viewer fails is left out of storage; "Try again" stores it again', async () => {
    renderPane()
    await open('good.ts', 'fine text')
    act(() => preview.openWebPreview('http://127.0.0.1:5173/'))
    await open('bad.ts', 'broken')
    await screen.findByRole('alert')
    expect(titles()).toEqual(['good.ts'])
    // Only the tab failed: the web page it did not draw stays as it was.
    expect(stored().webPreviewVisible).toBe(true)
    failing.on = false
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })))
    expect(titles()).toEqual(['good.ts', 'bad.ts'])
  })

  it('"Reload this part" is the user’s say: the tab is stored again', async () => {
    render(
      <PreviewProvider cwd="/w">
        <Probe onPreview={(value) => (preview = value)} />
        <RegionBoundary region="preview-pane">
          <Pane />
        </RegionBoundary>
      </PreviewProvider>,
    )
    await open('bad.ts', 'x')
    expect(titles()).toEqual([])
    failing.on = false
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reload this part' })))
    expect(screen.getByText('bad.ts', { selector: 'p' })).toBeTruthy()
    expect(titles()).toEqual(['bad.ts'])
  })
})
