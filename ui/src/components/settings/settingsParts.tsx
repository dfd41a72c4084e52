import { AlertTriangle, Check } from 'lucide-react'
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../ui/mergeClassNames'
import type { SaveStatus } from './useSaveStatus'

export function SettingsCard({ title, description, children }: { title: ReactNode; description?: ReactNode; children?: ReactNode }) {
  return (
    <section className="rounded-lg border border-border p-4">
      <h3 className="text-sm font-medium">{title}</h3>
      {description ? <p className="mt-1 text-xs text-muted-foreground">{description}</p> : null}
      <div className="mt-3 space-y-3">{children}</div>
    </section>
  )
}

export function SettingsRow({ label, children, feedback }: { label: ReactNode; children?: ReactNode; feedback?: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 items-center gap-2">
        <span className="text-sm text-muted-foreground">{label}</span>
        {feedback}
      </div>
      <div className="shrink-0">{children}</div>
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
      <ul className="mt-2 list-disc space-y-1 pl-6">
        {issues.map((issue, i) => (
          <li key={i}>
            {issue.kind === 'missing_field'
              ? t('integrations.mcp.validation.missingField', { field: issue.field })
              : `${t('integrations.mcp.validation.invalidTransport', { value: issue.value })}"${issue.value ?? ''}" (expected stdio, http, or sse)`}
          </li>
        ))}
      </ul>
      <p className="mt-2 text-xs">{t('integrations.mcp.validation.bannerHint')}</p>
    </div>
  )
}
