import { Children, isValidElement, useCallback, type ReactElement, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../../components/ui'
import { clampWidth } from './channelLayout'
import { useStickToBottom } from './useStickToBottom'

interface SlotProps {
  children?: ReactNode
}
const Header = (_: SlotProps) => null
const Body = (_: SlotProps) => null
const Composer = (_: SlotProps) => null

export interface ChannelColumnProps {
  width: number
  setWidth: (width: number) => void
  bodyPadding?: 'sm' | 'md'
  bodyMode?: 'managed-scroll' | 'custom'
  clipOverflow?: boolean
  dataSlotId?: string
  children?: ReactNode
}

function slot(children: ReactNode, type: unknown): ReactNode | undefined {
  let found: ReactNode | undefined
  Children.forEach(children, (child) => {
    if (isValidElement(child) && child.type === type) found = (child as ReactElement<SlotProps>).props.children
  })
  return found
}

/** The "↓ Scroll to bottom" pill at the bottom centre of a column's body. */
export function ScrollToBottomPill({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation()
  return (
    <button
      type="button"
      onClick={onClick}
      className="absolute bottom-2 left-1/2 -translate-x-1/2 rounded-full border border-border bg-background px-3 py-1 text-xs shadow"
    >
      ↓ {t('channel.scrollToBottom')}
    </button>
  )
}

function ManagedBody({ padding, children }: { padding: 'sm' | 'md'; children: ReactNode }) {
  const { scrollRef, contentRef, showScrollButton, scrollToBottom } = useStickToBottom()
  return (
    <div className="relative min-h-0 flex-1">
      <div ref={scrollRef} className={mergeClassNames('absolute inset-0 overflow-y-auto', padding === 'sm' ? 'px-2' : 'px-3')}>
        <div ref={contentRef}>{children}</div>
      </div>
      {showScrollButton ? <ScrollToBottomPill onClick={scrollToBottom} /> : null}
    </div>
  )
}

// The frame the timeline and the member columns share: header, body, composer, a width grip.
export function ChannelColumn({
  width,
  setWidth,
  bodyPadding = 'md',
  bodyMode = 'managed-scroll',
  clipOverflow = true,
  dataSlotId,
  children,
}: ChannelColumnProps) {
  const header = slot(children, Header)
  const body = slot(children, Body)
  const composer = slot(children, Composer)

  const onGrip = useCallback(
    (event: React.MouseEvent) => {
      event.preventDefault()
      const startX = event.clientX
      const startWidth = width
      const move = (e: MouseEvent) => setWidth(clampWidth(startWidth + e.clientX - startX))
      const up = () => {
        window.removeEventListener('mousemove', move)
        window.removeEventListener('mouseup', up)
      }
      window.addEventListener('mousemove', move)
      window.addEventListener('mouseup', up)
    },
    [width, setWidth],
  )

  return (
    <div
      data-member-slot={dataSlotId}
      className={mergeClassNames('relative flex h-full shrink-0 flex-col rounded-md border border-border bg-background', clipOverflow && 'overflow-hidden')}
      style={{ width }}
    >
      {header}
      {bodyMode === 'custom' ? <div className="relative min-h-0 flex-1">{body}</div> : <ManagedBody padding={bodyPadding}>{body}</ManagedBody>}
      {composer !== undefined ? <div className="border-t border-border">{composer}</div> : null}
      <div role="separator" aria-orientation="vertical" className="absolute inset-y-0 right-0 w-1 cursor-col-resize hover:bg-primary/30" onMouseDown={onGrip} />
    </div>
  )
}

ChannelColumn.Header = Header
ChannelColumn.Body = Body
ChannelColumn.Composer = Composer
