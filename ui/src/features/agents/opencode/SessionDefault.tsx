import { useTranslation } from 'react-i18next'
import { ChoiceSelect } from '../../../components/ui'
import { UNSET } from './opencodeRules'

// One session default: a choice of values or none, which keeps a stored value it does not know.
export function SessionDefault({
  label,
  hint,
  value,
  choices,
  onChoose,
}: {
  label: string
  hint: string
  value: string
  choices: ReadonlyArray<readonly [string, string]>
  onChoose: (value: string) => void
}) {
  const { t } = useTranslation()
  const known = value === UNSET || choices.some(([v]) => v === value)
  return (
    <div className="space-below-1">
      <div className="flex items-center justify-between gap-4">
        <span className="text-sm text-muted-foreground">{label}</span>
        <ChoiceSelect
          value={value}
          onValueChange={onChoose}
          choices={[
            { value: UNSET, label: t('settings.opencode.sessionDefaults.unset') },
            ...choices.map(([v, l]) => ({ value: v, label: l })),
            ...(known ? [] : [{ value, label: value }]),
          ]}
          className="w-56"
          aria-label={label}
        />
      </div>
      <p className="text-xs text-muted-foreground">{hint}</p>
    </div>
  )
}
