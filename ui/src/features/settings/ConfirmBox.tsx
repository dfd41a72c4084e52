import { X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { ConfirmDialog } from '../../components/ui'

// The in-page question before a delete; `question` null keeps it closed.
export function ConfirmBox({ question, onConfirm, onCancel }: { question: string | null; onConfirm: () => void; onCancel: () => void }) {
  const { t } = useTranslation()
  return (
    <ConfirmDialog
      open={question !== null}
      title={question}
      cancelLabel={t('common.cancel')}
      confirmLabel={t('common.delete')}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  )
}

// The in-page notice for a failed action, in place of a blocking alert.
export function AlertLine({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  if (!text) return null
  return (
    <div
      role="alert"
      className="flex items-start justify-between gap-3 rounded-md border border-destructive/50 bg-destructive/10 px-3 py-2 text-sm text-destructive"
    >
      <span className="min-w-0 break-words">{text}</span>
      <button type="button" aria-label="Close" className="shrink-0 cursor-pointer" onClick={onDismiss}>
        <X className="h-4 w-4" />
      </button>
    </div>
  )
}
