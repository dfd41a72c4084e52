import { AlertTriangle, Check } from 'lucide-react'
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Label } from '../ui/formControls'
import { mergeClassNames } from '../ui/mergeClassNames'
import type { SaveStatus } from './useSaveStatus'

// What a save status badge shows: a `useSaveStatus()` result will do.
export interface SaveState {
  status: SaveStatus
  error?: string | null
}

export function SettingsCard({ title, description, children }: { title: ReactNode; description?: ReactNode; children?: ReactNode }) {
  return (
    <section className="rounded-lg border border-border p-4">
      <h3 className="text-sm font-medium">{title}</h3>
      {description ? <p className="mt-1 text-xs text-muted-foreground">{description}</p> : null}
      <div className="mt-3 space-below-3">{children}</div>
    </section>
  )
}

// A label on the left, its control on the right; `save` shows the save status beside the label.
export function SettingsRow({ label, children, feedback, save }: { label: ReactNode; children?: ReactNode; feedback?: ReactNode; save?: SaveState }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 items-center gap-2">
        <span className="text-sm text-muted-foreground">{label}</span>
        {save ? <SaveStatusBadge status={save.status} error={save.error} /> : null}
        {feedback}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  )
}

// A control's label; with `save`, the save status beside it.
export function SettingsLabel({ htmlFor, save, children }: { htmlFor?: string; save?: SaveState; children: ReactNode }) {
  const label = <Label htmlFor={htmlFor}>{children}</Label>
  if (!save) return label
  return (
    <div className="flex items-center gap-2">
      {label}
      <SaveStatusBadge status={save.status} error={save.error} />
    </div>
  )
}

// A control under its label, and a help line under it when there is one.
export function SettingsField({ id, label, save, help, children }: { id?: string; label: ReactNode; save?: SaveState; help?: ReactNode; children: ReactNode }) {
  return (
    <div className="space-below-1.5">
      <SettingsLabel htmlFor={id} save={save}>
        {label}
      </SettingsLabel>
      {children}
      {help ? <p className="text-xs text-muted-foreground">{help}</p> : null}
    </div>
  )
}

export function SaveStatusBadge({
  status,
  error,
  className,
  savedLabel,
}: {
  status: SaveStatus
  error?: string | null
  className?: string
  savedLabel?: string
}) {
  const { t } = useTranslation()
  if (status === 'saved') {
    return (
      <span className={mergeClassNames('inline-flex animate-saved-fade items-center gap-1 text-xs text-green-600', className)}>
        <Check className="h-3 w-3" />
        {savedLabel ?? t('common.saved')}
      </span>
    )
  }
  if (status === 'error' && error) {
    return <span className={mergeClassNames('text-xs text-destructive', className)}>{error}</span>
  }
  return null
}

export interface McpValidationIssue {
  kind: string
  field?: string
  value?: string
}

export function McpValidationBanner({ issues }: { issues: McpValidationIssue[] }) {
  const { t } = useTranslation()
  if (!issues || issues.length === 0) return null
  return (
    <div role="alert" className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
      <div className="flex items-center gap-2 font-medium">
        <AlertTriangle className="h-4 w-4 shrink-0" />
        {t('integrations.mcp.validation.bannerTitle')}
      </div>
      <ul className="mt-2 list-disc space-below-1 pl-6">
        {issues.map((issue, i) => (
          <li key={i}>
            {issue.kind === 'missing_field'
              ? t('integrations.mcp.validation.missingField', { field: issue.field })
              : t('integrations.mcp.validation.invalidTransport', { value: issue.value ?? '' })}
          </li>
        ))}
      </ul>
      <p className="mt-2 text-xs">{t('integrations.mcp.validation.bannerHint')}</p>
    </div>
  )
}
