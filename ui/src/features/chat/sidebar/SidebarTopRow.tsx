import { AlarmClock, PanelLeftClose } from 'lucide-react'
import { memo } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'
import { triggersDialogStore } from '../../../store'
import { sidebarIconButton } from './sidebarIconButton'

// The parts around the list are memoised, so a keystroke in the filter draws only the field and the list.
export const SidebarTopRow = memo(function SidebarTopRow({
  onNewChat,
  collapseLabel,
  onToggleCollapse,
}: {
  onNewChat: () => void
  collapseLabel: string
  onToggleCollapse?: () => void
}) {
  const { t } = useTranslation()
  return (
    <div className="flex items-center gap-1 p-2">
      <Button variant="outline" size="sm" className="flex-1" onClick={onNewChat}>
        {t('sidebar.newChatButton')}
      </Button>
      {sidebarIconButton(t('sidebar.triggers'), () => triggersDialogStore.open(), <AlarmClock className="size-4" />)}
      {onToggleCollapse ? sidebarIconButton(collapseLabel, onToggleCollapse, <PanelLeftClose className="size-4" />) : null}
    </div>
  )
})
