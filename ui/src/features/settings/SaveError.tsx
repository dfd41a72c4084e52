import { useTranslation } from 'react-i18next'

// The message a failed save (useSaveAction) leaves under its form; nothing while there is none.
export function SaveError({ error }: { error: string | null }) {
  const { t } = useTranslation()
  if (error === null) return null
  return (
    <p role="alert" className="text-sm text-destructive">
      {t('assistants.triggers.saveError', { message: error })}
    </p>
  )
}
