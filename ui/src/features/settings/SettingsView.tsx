import { createElement, useLayoutEffect, useRef, useState, type ComponentType } from 'react'
import { useTranslation } from 'react-i18next'
import { useSearchParams } from 'react-router'
import type { LucideIcon } from 'lucide-react'
import { BackButton } from '../../components/settings'
import { mergeClassNames } from '../../components/ui/mergeClassNames'
import { RegionBoundary } from '../../components/RegionBoundary'
import type { SettingsTabProps } from '../../components/settings'
import { SETTINGS_TABS, isSettingsTab, type SettingsTabId } from '../../store/settingsTabs'
import './settingsTexts'

// Every tab of the dialog with its icon; the app puts it together from the features' tabs.
export type SettingsTabRegistry = Record<SettingsTabId, { icon: LucideIcon; component: ComponentType<SettingsTabProps> }>

export function SettingsView({ tabs, onClose }: { tabs: SettingsTabRegistry; onClose?: () => void }) {
  const { t } = useTranslation()
  const [params] = useSearchParams()
  const requested = params.get('tab')
  const [activeTab, setActiveTab] = useState<SettingsTabId>(isSettingsTab(requested) ? requested : 'general')
  // A click on the tab already shown mounts it afresh, so a tab with sub-pages returns to its
  // overview.
  const [visit, setVisit] = useState(0)
  const openTab = (id: SettingsTabId) => {
    setActiveTab(id)
    setVisit((n) => n + 1)
  }

  const selectTab = (tab: string) => {
    if (isSettingsTab(tab)) setActiveTab(tab)
  }

  // The scroll area outlives its tabs: each tab starts at its top, not where the last one was left.
  const body = useRef<HTMLElement>(null)
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0
  }, [activeTab, visit])

  return (
    <div className="flex h-full min-h-0 flex-col" data-settings-view="">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3 [-webkit-app-region:drag] [app-region:drag]">
        <BackButton onClick={() => onClose?.()} className="[-webkit-app-region:no-drag] [app-region:no-drag]" />
        <h2 className="text-base font-semibold">{t('settings.title')}</h2>
      </header>
      <div className="flex min-h-0 flex-1">
        <nav className="w-[180px] shrink-0 space-below-0.5 overflow-y-auto border-r border-border p-2" aria-label={t('settings.title')}>
          {SETTINGS_TABS.map((id) => {
            const Icon = tabs[id].icon
            const current = id === activeTab
            return (
              <button
                key={id}
                type="button"
                data-tab={id}
                aria-current={current ? 'page' : undefined}
                onClick={() => openTab(id)}
                className={mergeClassNames(
                  'flex w-full cursor-pointer items-center gap-2 rounded-md px-3 py-2 text-left text-sm transition-colors',
                  current ? 'bg-accent font-medium text-accent-foreground' : 'text-muted-foreground hover:bg-accent/60 hover:text-foreground',
                )}
              >
                <Icon className="h-4 w-4 shrink-0" />
                <span className="truncate">{t(`settings.tabs.${id}`)}</span>
              </button>
            )
          })}
        </nav>
        <main ref={body} className="min-h-0 flex-1 overflow-y-auto" data-tab-body={activeTab}>
          <div className="mx-auto w-full max-w-[42rem] p-6">
            {/* Keyed by tab, so a switch mounts the new tab afresh. */}
            <RegionBoundary key={`${activeTab} ${visit}`} region={`settings-${activeTab}`}>
              {createElement(tabs[activeTab].component, { setActiveTab: selectTab })}
            </RegionBoundary>
          </div>
        </main>
      </div>
    </div>
  )
}
