import { memo } from 'react'
import { useTranslation } from 'react-i18next'
import { ConfirmDialog } from '../../../components/ui'

// What the user asked to delete, kept until they confirm or cancel.
export type PendingDelete = { route: 'session' | 'channel'; sessionId: string; channelId?: string }

interface DeleteConfirmProps {
  pending: PendingDelete | null
  onCancel: () => void
  onConfirm: () => void
  onCloseAutoFocus?: (event: Event) => void
}

export const SidebarDeleteConfirm = memo(function SidebarDeleteConfirm({ pending, onCancel, onConfirm, onCloseAutoFocus }: DeleteConfirmProps) {
  const { t } = useTranslation()
  const route = pending?.route ?? 'session'
  return (
    <ConfirmDialog
      open={pending !== null}
      title={t(`sidebar.deleteConfirm.${route}.title`)}
      description={t(`sidebar.deleteConfirm.${route}.description`)}
      cancelLabel={t('sidebar.deleteConfirm.cancel')}
      confirmLabel={t(`sidebar.deleteConfirm.${route}.confirm`)}
      onConfirm={onConfirm}
      onCancel={onCancel}
      onCloseAutoFocus={onCloseAutoFocus}
    />
  )
})
