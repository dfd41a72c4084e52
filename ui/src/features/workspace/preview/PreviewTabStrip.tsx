import { PanelRightClose, XSquare } from 'lucide-react'
import { useEffect, useRef, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames, TabCloseButton } from '../../../components/ui'
import type { PreviewTab } from './previewState'
import { PreviewTabContextMenu } from './PreviewTabContextMenu'

interface Props {
  tabs: PreviewTab[]
  activeTabId: string | null
  cwd: string | null
  isMac: boolean
  onSwitch: (id: string) => void
  onClose: (id: string) => void
  onCloseAll: () => void
  onHide: () => void
  children?: ReactNode
}

export function PreviewTabStrip({ tabs, activeTabId, cwd, isMac, onSwitch, onClose, onCloseAll, onHide, children }: Props) {
  const { t } = useTranslation()
  const row = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (!activeTabId) return
    const el = row.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeTabId)}"]`)
    el?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
  }, [activeTabId])

  return (
    <div className="flex h-9 shrink-0 items-center border-b">
      <div ref={row} role="tablist" className="flex min-w-0 flex-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden">
        {tabs.map((tab) => (
          <PreviewTabContextMenu key={tab.id} tab={tab} cwd={cwd} isMac={isMac}>
            <div
              role="tab"
              aria-selected={tab.id === activeTabId}
              data-tab-id={tab.id}
              title={tab.path ?? tab.title}
              onClick={() => onSwitch(tab.id)}
              className={mergeClassNames(
                'group flex h-9 shrink-0 cursor-pointer items-center gap-1 border-r px-2 text-xs',
                tab.id === activeTabId ? 'bg-muted text-foreground' : 'text-muted-foreground hover:bg-muted/50',
              )}
            >
              <span className="max-w-[120px] truncate">{tab.title}</span>
              <TabCloseButton label={t('chat.tabs.closeTab')} onClose={() => onClose(tab.id)} className="hover:bg-background" />
            </div>
          </PreviewTabContextMenu>
        ))}
      </div>
      <div className="flex shrink-0 items-center gap-0.5 px-1">
        {children}
        {tabs.length > 1 && (
          <button
            type="button"
            title={t('workspace.preview.closeAll')}
            aria-label={t('workspace.preview.closeAll')}
            onClick={onCloseAll}
            className="rounded p-1 hover:bg-muted"
          >
            <XSquare className="size-4" />
          </button>
        )}
        <button
          type="button"
          title={t('workspace.preview.hidePanel')}
          aria-label={t('workspace.preview.hidePanel')}
          onClick={onHide}
          className="rounded p-1 hover:bg-muted"
        >
          <PanelRightClose className="size-4" />
        </button>
      </div>
    </div>
  )
}
