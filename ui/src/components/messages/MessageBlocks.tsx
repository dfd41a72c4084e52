import { ChevronDown, ChevronRight } from 'lucide-react'
import { memo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { ContentBlock, ImageBlock, PlanBlock, TextBlock, ThoughtBlock } from '../../store'
import { Markdown } from '../markdown'
import { PermissionButtons } from './PermissionButtons'
import { usePermissions } from './PermissionProvider'
import { lookupText } from '../../lib/text'

export const TextBlockView = memo(function TextBlockView({ block, streaming = false }: { block: TextBlock; streaming?: boolean }) {
  return (
    <div data-selection-open="1">
      <Markdown enableInlineCodeOpen streaming={streaming}>
        {typeof block.text === 'string' ? block.text : ''}
      </Markdown>
    </div>
  )
})

export const ThoughtBlockView = memo(function ThoughtBlockView({ block }: { block: ThoughtBlock }) {
  const { t } = useTranslation()
  const [open, setOpen] = useState(false)
  return (
    <div className="my-1 rounded-md border border-border bg-muted/50">
      <button
        type="button"
        onClick={() => setOpen((v) => !v)}
        className="flex w-full items-center gap-1 px-2 py-1 text-[11px] uppercase tracking-wide text-muted-foreground"
      >
        {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
        {t('messages.thinking')}
      </button>
      {open ? (
        <div className="px-3 pb-2 text-xs text-muted-foreground" data-selection-open="1">
          <Markdown enableInlineCodeOpen>{typeof block.text === 'string' ? block.text : ''}</Markdown>
        </div>
      ) : null}
    </div>
  )
})

// Only image payloads may become an image source.
const IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/i
const BASE64 = /^[A-Za-z0-9+/=\s]*$/

export const ImageBlockView = memo(function ImageBlockView({ block }: { block: ImageBlock }) {
  const { t } = useTranslation()
  if (!IMAGE_TYPE.test(block.mediaType ?? '') || typeof block.data !== 'string' || !BASE64.test(block.data)) return null
  return <img src={`data:${block.mediaType};base64,${block.data}`} alt={t('messages.attachedImageAlt')} className="my-1 max-h-64 max-w-full rounded" />
})

const PLAN_GLYPH: Record<string, string> = { completed: '✓', in_progress: '○' }

export const PlanBlockView = memo(function PlanBlockView({ block }: { block: PlanBlock }) {
  const { t } = useTranslation()
  const { classified, respond } = usePermissions()
  const request = classified.find((c) => c.type === 'plan')?.permission
  const items = (Array.isArray(block.items) ? block.items : []).map((item, i) => (
    <li key={i} className="flex gap-2">
      <span className="shrink-0 text-muted-foreground">{lookupText(PLAN_GLYPH, item?.status) ?? '•'}</span>
      <div className="min-w-0 flex-1">
        <Markdown enableInlineCodeOpen>{typeof item?.content === 'string' ? item.content : ''}</Markdown>
      </div>
    </li>
  ))
  if (!request) return <ul className="my-1 space-below-1 text-sm">{items}</ul>
  return (
    <div className="my-1 space-below-2 border-l-2 border-amber-500 bg-amber-500/5 p-2" data-plan-request={request.requestId}>
      <div className="text-xs font-medium text-amber-600 dark:text-amber-400">{t('messages.planAwaitingApproval')}</div>
      <ul className="max-h-[300px] space-below-1 overflow-auto text-sm">{items}</ul>
      <PermissionButtons request={request} onRespond={respond} />
    </div>
  )
})

// streaming: the block is the growing end of a message that is still being written.
export function MessageBlockView({ block, streaming = false }: { block: ContentBlock; streaming?: boolean }) {
  switch (block?.type) {
    case 'text':
      return <TextBlockView block={block} streaming={streaming} />
    case 'thought':
      return <ThoughtBlockView block={block} />
    case 'image':
      return <ImageBlockView block={block} />
    case 'plan':
      return <PlanBlockView block={block} />
    default:
      return null
  }
}
