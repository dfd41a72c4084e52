import { ArrowLeft } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../ui/mergeClassNames'

// The arrow that leaves a settings page or sub-page.
export function BackButton({ onClick, className }: { onClick: () => void; className?: string }) {
  const { t } = useTranslation()
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={t('common.back', 'Back')}
      className={mergeClassNames(
        'inline-flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-md outline-none hover:bg-accent focus-visible:ring-1 focus-visible:ring-ring',
        className,
      )}
    >
      <ArrowLeft className="h-4 w-4" />
    </button>
  )
}
