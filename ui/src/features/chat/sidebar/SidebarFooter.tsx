import { Settings } from 'lucide-react'
import { memo } from 'react'
import { useTranslation } from 'react-i18next'
import { settingsDialogStore } from '../../../store'
import { SidebarUpdateButton } from '../../updates'
import { ConnectionIssueNotice } from './ConnectionIssueNotice'

export const openSettings = () => settingsDialogStore.open(null)

export const SidebarFooter = memo(function SidebarFooter() {
  const { t } = useTranslation()
  return (
    <>
      <ConnectionIssueNotice />
      <div className="flex items-center gap-1 border-t border-border p-2">
        <button type="button" onClick={openSettings} className="flex h-8 flex-1 cursor-pointer items-center gap-1.5 rounded-md px-2 text-sm hover:bg-accent">
          <Settings className="size-4" />
          {t('sidebar.settings')}
        </button>
      </div>
      <div className="px-2 pb-2 empty:hidden">
        <SidebarUpdateButton />
      </div>
    </>
  )
})
