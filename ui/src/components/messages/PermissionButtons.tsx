import { Button } from '../ui'
import { mergeClassNames } from '../ui'
import { isRejectKind, permissionOptions, type ChatPermissionRequest } from './permissionModel'
import { usePermissionHints } from './usePermissionHints'
import { textOf } from '../../lib/text'

export function KeyHint({ label }: { label: string | undefined }) {
  if (!label) return null
  return <kbd className="rounded border border-current/30 px-1 font-mono text-[10px] opacity-60">{label}</kbd>
}

// The option row of a prompt shown inside a tool call or a plan.
export function PermissionButtons({ request, onRespond }: { request: ChatPermissionRequest; onRespond: (requestId: string, optionId: string) => void }) {
  const options = permissionOptions(request)
  const hints = usePermissionHints(options)
  return (
    // One row that gives up width rather than wrapping, so no answer is left alone on a line; a
    // label that does not fit breaks inside its button.
    <div className="flex gap-2" data-permission-request={request.requestId}>
      {options.map((option, i) => (
        <Button
          key={`${option.optionId}-${i}`}
          size="sm"
          variant={isRejectKind(option.kind) ? 'destructive' : option.kind === 'allow_always' ? 'outline' : 'default'}
          className={mergeClassNames(
            'h-auto min-h-8 min-w-0 shrink whitespace-normal py-1 text-center',
            option.kind === 'allow_always' && 'border-green-600 text-green-700 dark:text-green-400',
          )}
          onClick={() => onRespond(request.requestId, option.optionId)}
        >
          {textOf(option.name)}
          <KeyHint label={hints[i]} />
        </Button>
      ))}
    </div>
  )
}
