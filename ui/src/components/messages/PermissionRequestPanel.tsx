import { useTranslation } from 'react-i18next'
import { Button } from '../ui'
import { parsePermissionContent, permissionOptions, type ClassifiedPermission } from './permissionModel'
import { KeyHint } from './PermissionButtons'
import { PermissionContentView } from './PermissionContentView'
import { usePermissionHints } from './usePermissionHints'
import { textOf } from '../../lib/text'

// The card above the composer: one waiting request at a time.
export function PermissionRequestPanel({
  permissions,
  onRespond,
}: {
  permissions: readonly ClassifiedPermission[]
  onRespond: (requestId: string, optionId: string) => void
}) {
  const { t } = useTranslation()
  const request = permissions[0]?.permission
  const options = request ? permissionOptions(request) : []
  const hints = usePermissionHints(options)
  if (!request) return null
  const toolCall = request.toolCall ?? {}
  const title = textOf(toolCall.title) || textOf(toolCall.kind) || t('permissions.request')
  return (
    <div className="mx-4 mb-2 space-below-2 rounded-lg border border-amber-500/50 bg-background p-3 shadow-sm" data-testid="permission-panel">
      <div className="flex items-center justify-between text-xs text-muted-foreground">
        <span className="font-medium text-amber-600 dark:text-amber-400">{t('permissions.required')}</span>
        {permissions.length > 1 ? <span>{t('permissions.morePending', { count: permissions.length - 1 })}</span> : null}
      </div>
      <div className="whitespace-pre-wrap break-words text-sm font-semibold">{title}</div>
      <PermissionContentView parts={parsePermissionContent(toolCall.content)} />
      <div className="space-below-1.5">
        {options.map((option, i) => (
          <Button
            key={`${option.optionId}-${i}`}
            variant={option.kind === 'allow_once' || option.kind === 'allow_always' ? 'default' : 'destructive'}
            className="w-full justify-between"
            onClick={() => onRespond(request.requestId, option.optionId)}
          >
            <span>{textOf(option.name)}</span>
            <KeyHint label={hints[i]} />
          </Button>
        ))}
      </div>
    </div>
  )
}
