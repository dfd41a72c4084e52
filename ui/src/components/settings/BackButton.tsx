import { ArrowLeft } from 'lucide-react'
import { useTranslation } from 'react-i18next'

// The arrow that leaves a settings sub-page.
export function BackButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation()
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={t('common.back', 'Back')}
      className="inline-flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-md hover:bg-accent"
    >
      <ArrowLeft className="h-4 w-4" />
    </button>
  )
}
