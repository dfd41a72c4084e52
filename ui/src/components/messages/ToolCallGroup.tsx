import { memo, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { ToolUseBlock } from '../../store'
import { usePermissions } from './PermissionProvider'
import { ToolCallBlock, ToolStatusDot } from './ToolCallBlock'
import { isCompletedPlanFileWrite, toolGroupKinds } from './toolInfo'

interface ToolCallGroupProps {
  blocks: readonly ToolUseBlock[]
  isStreaming: boolean
  messageId: string
}

function ToolCallGroupView({ blocks, isStreaming, messageId }: ToolCallGroupProps) {
  const { t } = useTranslation()
  const { classified } = usePermissions()
  const pendingIds = new Set(classified.flatMap((c) => (c.type === 'tool_inline' ? [c.toolCallId] : [])))
  const hasPending = blocks.some((b) => pendingIds.has(b.id))
  const working = isStreaming && blocks.some((b) => !b.status)

  const [open, setOpen] = useState(working)
  const userChose = useRef(false)
  const requestShown = useRef(false)
  const hadPending = useRef(false)
  const planOpened = useRef(new Set<string>())

  useEffect(() => {
    if (hasPending && !hadPending.current) {
      userChose.current = false
      setOpen(true)
    } else if (!hasPending && hadPending.current) {
      requestShown.current = true
    }
    hadPending.current = hasPending
  }, [hasPending])

  // Runs after the effect above, so hadPending holds this render's value.
  useEffect(() => {
    if (userChose.current || hadPending.current || requestShown.current) return
    setOpen(working)
  }, [working])

  useEffect(() => {
    for (const block of blocks) {
      if (planOpened.current.has(block.id) || !isCompletedPlanFileWrite(block)) continue
      planOpened.current.add(block.id)
      setOpen(true)
    }
  }, [blocks])

  const label = t('tools.group', { count: blocks.length, kinds: toolGroupKinds([...blocks], (key) => t(key)).join(', ') })
  if (blocks.length === 1) {
    return (
      <div className="my-1 rounded-md bg-muted" data-tool-group="">
        <ToolCallBlock block={blocks[0]} messageId={messageId} />
      </div>
    )
  }
  return (
    <div className="my-1 rounded-md bg-muted" data-tool-group="" data-open={open || undefined}>
      <button
        type="button"
        className="flex w-full flex-wrap items-center gap-1 px-2 py-1.5 text-left"
        aria-expanded={open}
        aria-label={label}
        onClick={() => {
          userChose.current = true
          setOpen((v) => !v)
        }}
      >
        {blocks.map((b) => (
          <ToolStatusDot key={b.id} status={b.status} hasPendingRequest={pendingIds.has(b.id)} />
        ))}
        <span className="ml-1 min-w-0 truncate text-xs text-muted-foreground" aria-hidden>
          {label}
        </span>
        <span className="ml-auto text-[10px] text-muted-foreground" aria-hidden>
          {open ? '▼' : '▶'}
        </span>
      </button>
      {open ? (
        <div className="border-t border-border">
          {blocks.map((b) => (
            <ToolCallBlock key={b.id} block={b} messageId={messageId} />
          ))}
        </div>
      ) : null}
    </div>
  )
}

// A message re-runs its grouping on every delta: compare the calls themselves, not the new array.
function sameGroup(a: ToolCallGroupProps, b: ToolCallGroupProps): boolean {
  if (a.isStreaming !== b.isStreaming || a.messageId !== b.messageId || a.blocks.length !== b.blocks.length) return false
  return a.blocks.every((block, i) => block === b.blocks[i])
}

export const ToolCallGroup = memo(ToolCallGroupView, sameGroup)
