import { Globe } from 'lucide-react'
import { lazy, Suspense, useEffect, useRef, useState, type PointerEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { ErrorBoundary } from '../../../components/ErrorBoundary'
import { mergeClassNames } from '../../../components/ui'
import { usePlatform } from '../../../lib/platform'
import { SnapshotOverlay } from '../snapshots/SnapshotOverlay'
import { useWorkspace } from '../tree/WorkspaceProvider'
import { PanelResizeHandle } from './PanelResizeHandle'
import { MIN_PREVIEW_WIDTH, MIN_WEB_PREVIEW_HEIGHT } from './previewState'
import { usePreview, useWebPreviewHeight } from './PreviewProvider'
import { PreviewTabStrip } from './PreviewTabStrip'
import { useActiveFilePoll } from './useActiveFilePoll'
import { useReloadActiveTab } from './useReloadActiveTab'
import { WebPreviewBar, WebPreviewFrame } from './WebPreview'

// The viewers (code, diff, image, Markdown with its front matter) load with the first open file.
const TabContentView = lazy(() => import('../viewers/TabContentView').then((m) => ({ default: m.TabContentView })))

function WebPreviewBlock({ docked }: { docked: boolean }) {
  const preview = usePreview()
  const { webPreviewHeight, setWebPreviewHeight } = useWebPreviewHeight()
  const [refreshKey, setRefreshKey] = useState(0)
  const drag = useRef<{ y: number; height: number } | null>(null)

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault()
    e.currentTarget.setPointerCapture?.(e.pointerId)
    drag.current = { y: e.clientY, height: webPreviewHeight }
    document.body.style.cursor = 'row-resize'
    document.body.style.userSelect = 'none'
  }
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) setWebPreviewHeight(Math.max(MIN_WEB_PREVIEW_HEIGHT, drag.current.height + (drag.current.y - e.clientY)))
  }
  const end = () => {
    if (!drag.current) return
    drag.current = null
    document.body.style.cursor = ''
    document.body.style.userSelect = ''
  }

  return (
    <>
      <div
        className="h-[3px] shrink-0 cursor-row-resize bg-border hover:bg-primary/40"
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize web preview"
        data-testid="web-preview-drag"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={end}
        onPointerCancel={end}
      />
      <div className="flex shrink-0 flex-col" style={{ height: webPreviewHeight }} data-testid="web-preview" data-docked={docked}>
        <WebPreviewBar
          url={preview.webPreviewUrl}
          onNavigate={preview.openWebPreview}
          onRefresh={() => setRefreshKey((k) => k + 1)}
          onClose={preview.hideWebPreview}
        />
        <div className="min-h-0 flex-1">
          <WebPreviewFrame url={preview.webPreviewUrl} refreshKey={refreshKey} />
        </div>
      </div>
    </>
  )
}

function PaneBody({ docked }: { docked: boolean }) {
  const { t } = useTranslation()
  const preview = usePreview()
  const { cwd } = useWorkspace()
  const { platform } = usePlatform()
  const isMac = platform === 'macos'
  return (
    <>
      <PreviewTabStrip
        tabs={preview.tabs}
        activeTabId={preview.activeTabId}
        cwd={cwd}
        isMac={isMac}
        onSwitch={preview.switchTab}
        onClose={preview.closeTab}
        onCloseAll={preview.closeAll}
        onHide={preview.hidePanel}
      >
        <button
          type="button"
          title={t('workspace.preview.toggleWebPreview')}
          aria-label={t('workspace.preview.toggleWebPreview')}
          aria-pressed={preview.webPreviewVisible}
          onClick={preview.webPreviewVisible ? preview.hideWebPreview : preview.showWebPreview}
          className={mergeClassNames('rounded p-1 hover:bg-muted', preview.webPreviewVisible && 'text-primary')}
        >
          <Globe className="size-4" />
        </button>
      </PreviewTabStrip>
      <div className={mergeClassNames('relative min-h-[80px] flex-1 overflow-hidden')} data-testid="preview-content">
        {preview.activeTab ? (
          // A viewer that throws shows its error here; the tabs and the rest of the page stay usable.
          <ErrorBoundary key={preview.activeTab.id}>
            <Suspense fallback={null}>
              <TabContentView tab={preview.activeTab} />
            </Suspense>
          </ErrorBoundary>
        ) : (
          <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
            {docked ? t('workspace.preview.noFileSelected') : 'No file selected'}
          </div>
        )}
        {preview.snapshotOverlay && cwd && <SnapshotOverlay cwd={cwd} data={preview.snapshotOverlay} onClose={preview.closeSnapshotOverlay} />}
      </div>
      {preview.webPreviewVisible && <WebPreviewBlock docked={docked} />}
    </>
  )
}

/** The docked preview pane at the right edge of the main view. */
export function PreviewPane() {
  useReloadActiveTab()
  useActiveFilePoll()
  const { activeTab, tabs, panelWidth } = usePreview()
  const { cwd, collapsed, highlightPath } = useWorkspace()
  const activePath = activeTab?.path
  useEffect(() => {
    if (cwd && !collapsed && activePath) void highlightPath(activePath, cwd)
    // Reveals follow the active tab, the tab list, the workspace and the tree's fold.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeTab?.id, activePath, tabs, cwd, collapsed])
  return (
    <aside
      className="flex h-full shrink-0 flex-col border-l bg-background"
      style={{ width: panelWidth, minWidth: MIN_PREVIEW_WIDTH }}
      data-testid="preview-pane"
    >
      <PaneBody docked />
    </aside>
  )
}

/** The floating preview pane over the chat area of a narrow window. */
export function PreviewOverlay() {
  useReloadActiveTab()
  const { panelWidth } = usePreview()
  return (
    <aside
      className="pointer-events-auto absolute inset-y-0 right-0 z-pane flex flex-col rounded-l-xl border-l bg-background shadow-2xl"
      style={{ width: panelWidth, maxWidth: '80%' }}
      data-testid="preview-overlay"
    >
      <PaneBody docked={false} />
    </aside>
  )
}

/** Whether the main view shows a preview pane at all, and which one. */
export function usePreviewPlacement(): 'docked' | 'overlay' | null {
  const { panelVisible, tabs, webPreviewVisible, overlayMode, snapshotOverlay } = usePreview()
  if (!panelVisible || (tabs.length === 0 && !webPreviewVisible && !snapshotOverlay)) return null
  return overlayMode ? 'overlay' : 'docked'
}

/** The pane with its resize handle, where the preview is docked. */
export function DockedPreview() {
  const placement = usePreviewPlacement()
  const { panelWidth, setWidth } = usePreview()
  if (placement !== 'docked') return null
  return (
    <>
      <PanelResizeHandle width={panelWidth} onResize={setWidth} />
      <PreviewPane />
    </>
  )
}

/** The floating pane, where the preview floats over the chat. */
export function OverlayPreview() {
  return usePreviewPlacement() === 'overlay' ? <PreviewOverlay /> : null
}
