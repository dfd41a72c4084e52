import { X } from 'lucide-react'
import type { KeyboardEvent, ReactElement } from 'react'
import { IconButton } from '../../../components/ui'
import { OWN_ESCAPE } from '../../../lib/shortcuts/shortcuts'
import type { SessionStatus } from '../status/sessionStatus'
import { ChannelStatusIcon, SessionStatusDot } from '../status/StatusMarks'
import { sessionName, type SidebarSession } from './sidebarRules'

const CROSS = <X className="size-3.5" />
// Plain strings: merging class lists costs more than the rest of a row's render.
const ROW = 'group flex h-8 cursor-pointer items-center gap-2 rounded-md px-2 text-sm hover:bg-accent/50'
const ACTIVE_ROW = 'group flex h-8 cursor-pointer items-center gap-2 rounded-md px-2 text-sm bg-accent text-accent-foreground'

// Parts many rows share are made once: a row drawn for another session then leaves them alone.
const marks = new Map<SessionStatus, ReactElement>()
function sessionMark(status: SessionStatus) {
  let mark = marks.get(status)
  if (!mark)
    marks.set(status, (mark = <span className="flex w-3.5 shrink-0 justify-center">{status !== 'idle' ? <SessionStatusDot status={status} /> : null}</span>))
  return mark
}
const ages = new Map<string, ReactElement>()
function ageTag(age: string) {
  let tag = ages.get(age)
  if (!tag) {
    // A few hundred texts at most per language; a long-running window starts over now and then.
    if (ages.size > 2000) ages.clear()
    ages.set(age, (tag = <span className="shrink-0 text-[11px] text-muted-foreground group-hover:hidden">{age}</span>))
  }
  return tag
}

export const ROW_SELECTOR = '[data-testid=sidebar-row]'
// A row's title (where a double click starts a rename).
export const ROW_TITLE_SELECTOR = '[data-row-title]'

export interface RowTexts {
  channel: string
  deleteChat: string
  members: (count: number) => string
}

// Rows take their status, texts and rename from the list, so thousands of rows hold no
// subscriptions and a row can show another session without carrying a rename over. Clicks, Enter
// and the double click that starts a rename are handled by the list for all rows (see
// `rowTarget`): a row drawn for another session then changes only its texts and attributes.
export interface RowProps {
  session: SidebarSession
  active: boolean
  status: SessionStatus
  age: string
  // The edited title while this row is being renamed.
  editing: string | null
  // Under the pointer: the delete button shows only then, so it is made only then.
  pointed: boolean
  texts: RowTexts
  onDelete: (session: SidebarSession) => void
  onRename: (session: SidebarSession, title: string) => void
  onEdit: (sessionId: string, text: string | null) => void
}

// A row's elements. They stand in the places of a folder header's (see `headerMarkup`): a wrapper,
// the button, a mark, the name, a tag at the end and the hover button, so the list can redraw a
// header as a row, or a row as a header, by changing texts and attributes alone.
export function rowMarkup({ session, active, status, age, editing, pointed, texts, onDelete, onRename, onEdit }: RowProps) {
  const title = sessionName(session)
  const isChannel = session.kind === 'channel'
  const members = typeof session.memberCount === 'number' ? session.memberCount : null
  const tooltip = isChannel && members !== null ? `${title}\n${texts.members(members)}` : title
  return (
    <div>
      <div
        role="button"
        tabIndex={0}
        data-testid="sidebar-row"
        data-session-id={session.sessionId}
        data-cwd={typeof session.cwd === 'string' ? session.cwd : ''}
        data-status={status}
        className={active ? ACTIVE_ROW : ROW}
      >
        {isChannel ? (
          <span className="flex w-3.5 shrink-0 justify-center">
            <ChannelStatusIcon status={status} label={texts.channel} />
          </span>
        ) : (
          sessionMark(status)
        )}
        {editing !== null ? (
          <RenameField session={session} title={title} text={editing} onRename={onRename} onEdit={onEdit} />
        ) : (
          <span className="min-w-0 flex-1 truncate" data-row-title="" data-tooltip={tooltip}>
            {title}
          </span>
        )}
        {ageTag(age)}
        {pointed ? (
          <IconButton
            label={texts.deleteChat}
            bare
            onClick={(e) => {
              e.stopPropagation()
              onDelete(session)
            }}
            className="hidden shrink-0 cursor-pointer rounded p-0.5 hover:bg-muted group-hover:block"
          >
            {CROSS}
          </IconButton>
        ) : null}
      </div>
    </div>
  )
}

interface RenameProps {
  session: SidebarSession
  title: string
  text: string
  onRename: (session: SidebarSession, title: string) => void
  onEdit: (sessionId: string, text: string | null) => void
}

function RenameField({ session, title, text, onRename, onEdit }: RenameProps) {
  const setEditing = (next: string | null) => onEdit(session.sessionId, next)
  const commit = () => {
    const trimmed = text.trim()
    setEditing(null)
    if (trimmed && trimmed !== title) onRename(session, trimmed)
  }
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return
    if (e.key === 'Enter') commit()
    else if (e.key === 'Escape') setEditing(null)
  }
  return (
    <input
      autoFocus
      value={text}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setEditing(e.target.value)}
      onKeyDown={onKey}
      {...OWN_ESCAPE}
      onBlur={commit}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      className="min-w-0 flex-1 rounded border border-input bg-background px-1 text-sm outline-none"
    />
  )
}

// What a click, double click or key in the list means for a row: the row's session id, and
// whether it landed on the title (a double click there starts a rename).
export function rowTarget(target: EventTarget | null): { row: HTMLElement; sessionId: string; onTitle: boolean } | null {
  if (!(target instanceof Element)) return null
  const row = target.closest<HTMLElement>(ROW_SELECTOR)
  const sessionId = row?.dataset.sessionId
  if (!row || sessionId === undefined) return null
  const title = target.closest(ROW_TITLE_SELECTOR)
  return { row, sessionId, onTitle: title !== null && title.parentElement === row }
}
