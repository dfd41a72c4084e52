import { X } from 'lucide-react'
import { memo, type KeyboardEvent } from 'react'
import { mergeClassNames } from '../../../components/ui'
import type { SessionStatus } from '../status/sessionStatus'
import { ChannelStatusIcon, SessionStatusDot } from '../status/StatusMarks'
import { sessionName, type SidebarSession } from './sidebarRules'

const CROSS = <X className="size-3.5" />

export interface RowTexts {
  channel: string
  deleteChat: string
  members: (count: number) => string
}

// Rows take their status, texts and rename from the list, so thousands of rows hold no
// subscriptions and a row can show another session without carrying a rename over.
interface Props {
  session: SidebarSession
  active: boolean
  status: SessionStatus
  age: string
  // The edited title while this row is being renamed.
  editing: string | null
  texts: RowTexts
  onSwitch: (id: string) => void
  onDelete: (session: SidebarSession) => void
  onRename: (session: SidebarSession, title: string) => void
  onEdit: (sessionId: string, text: string | null) => void
}

export const SidebarSessionRow = memo(function SidebarSessionRow({ session, active, status, age, editing, texts, onSwitch, onDelete, onRename, onEdit }: Props) {
  const setEditing = (text: string | null) => onEdit(session.sessionId, text)
  const title = sessionName(session)
  const isChannel = session.kind === 'channel'
  const members = typeof session.memberCount === 'number' ? session.memberCount : null
  const tooltip = isChannel && members !== null ? `${title}\n${texts.members(members)}` : title
  const commit = () => {
    const text = (editing ?? '').trim()
    setEditing(null)
    if (text && text !== title) onRename(session, text)
  }
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return
    if (e.key === 'Enter') commit()
    else if (e.key === 'Escape') setEditing(null)
  }
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="sidebar-row"
      data-session-id={session.sessionId}
      data-status={status}
      onClick={() => onSwitch(session.sessionId)}
      onKeyDown={(e) => e.target === e.currentTarget && e.key === 'Enter' && onSwitch(session.sessionId)}
      className={mergeClassNames(
        'group flex h-8 cursor-pointer items-center gap-2 rounded-md px-2 text-sm',
        active ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/50',
      )}
    >
      <span className="flex w-3.5 shrink-0 justify-center">
        {isChannel ? <ChannelStatusIcon status={status} label={texts.channel} /> : <SessionStatusDot status={status} />}
      </span>
      {editing !== null ? (
        <input
          autoFocus
          value={editing}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={onKey}
          onBlur={commit}
          onClick={(e) => e.stopPropagation()}
          className="min-w-0 flex-1 rounded border border-input bg-background px-1 text-sm outline-none"
        />
      ) : (
        <span className="min-w-0 flex-1 truncate" title={tooltip} onDoubleClick={() => setEditing(title)}>
          {title}
        </span>
      )}
      <span className="shrink-0 text-[11px] text-muted-foreground group-hover:hidden">
        {age}
      </span>
      <button
        type="button"
        title={texts.deleteChat}
        aria-label={texts.deleteChat}
        onClick={(e) => {
          e.stopPropagation()
          onDelete(session)
        }}
        className="hidden shrink-0 cursor-pointer rounded p-0.5 hover:bg-muted group-hover:block"
      >
        {CROSS}
      </button>
    </div>
  )
})
