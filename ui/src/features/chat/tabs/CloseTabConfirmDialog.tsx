import { useTranslation } from 'react-i18next'
import { ConfirmDialog } from '../../../components/ui'

export function CloseTabConfirmDialog({ open, onConfirm, onCancel }: { open: boolean; onConfirm: () => void; onCancel: () => void }) {
  const { t } = useTranslation()
  return (
    <ConfirmDialog
      open={open}
      title={t('chat.closeConfirm.title')}
      description={t('chat.closeConfirm.description')}
      cancelLabel={t('chat.closeConfirm.keep')}
      confirmLabel={t('chat.closeConfirm.confirm')}
      onConfirm={onConfirm}
      onCancel={onCancel}
      requireAnswer
    />
  )
}
