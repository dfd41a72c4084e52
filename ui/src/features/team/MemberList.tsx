import { ChevronDown, ChevronUp, Crown, Plus, User, UserX, X } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { IconButton, mergeClassNames } from '../../components/ui'
import type { ChannelMember } from '../../store'
import { SessionStatusDot, UsageRing, useSessionStatus } from '../chat'
import { MemberModeControls } from './MemberModeControls'
import { isLead, memberRows } from './teamRules'
import { useMemberUsage } from './useMemberUsage'

export interface MemberRowProps {
  member: ChannelMember
  isVisible: boolean
  isClosed?: boolean
  onOpenOrFocus?: (slotId: string) => void
  onClose?: (member: ChannelMember) => void
}

export function MemberRow({ member, isVisible, isClosed = false, onOpenOrFocus, onClose }: MemberRowProps) {
  const { t } = useTranslation()
  const sessionId = String(member.sessionId)
  // The member's own session says best what it is doing (waiting for approval, thinking, unread).
  const status = useSessionStatus(sessionId)
  const agentType = typeof member.agentType === 'string' && member.agentType ? member.agentType : null
  const { usage, quota } = useMemberUsage(sessionId, agentType)
  const name = String(member.agentName ?? '')
  const lead = isLead(member)
  const statusLabel = isClosed ? t('channel.members.closed') : t(`channel.members.status.${status}`, { defaultValue: status })
  const open = onOpenOrFocus ? () => onOpenOrFocus(member.slotId) : undefined
  const RoleIcon = lead ? Crown : isClosed ? UserX : User
  return (
    <div
      role={open ? 'button' : undefined}
      tabIndex={open ? 0 : undefined}
      aria-label={isClosed ? `${name} ${t('channel.members.closed')}` : undefined}
      data-member-row={member.slotId}
      onClick={open}
      onKeyDown={(e) => {
        if (open && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault()
          open()
        }
      }}
      className={mergeClassNames(
        'group flex flex-col gap-0.5 rounded-md px-1.5 py-1 text-xs',
        open && 'cursor-pointer hover:bg-accent',
        isVisible && 'bg-accent',
        isClosed && 'opacity-50',
      )}
    >
      <div className="flex items-center gap-1.5">
        {isClosed ? (
          <span title={statusLabel} className="size-2 shrink-0 rounded-full bg-muted-foreground/40" />
        ) : (
          <span title={statusLabel} className="inline-flex shrink-0">
            <SessionStatusDot status={status} idleAppearance="shown" />
          </span>
        )}
        <RoleIcon className={mergeClassNames('size-3.5 shrink-0', lead && 'text-amber-500')} />
        <span className="min-w-0 flex-1 truncate" title={name}>
          {name}
        </span>
        {isClosed ? null : <UsageRing used={usage?.used ?? 0} size={usage?.size ?? 0} ringSize={14} quota={quota} />}
        <span className="shrink-0 text-[10px] text-muted-foreground">{String(member.agentType ?? '')}</span>
        {!isClosed && !lead && onClose ? (
          <IconButton
            bare
            label={t('channel.members.close')}
            className="invisible rounded p-0.5 hover:bg-background group-hover:visible"
            onClick={(e) => {
              e.stopPropagation()
              onClose(member)
            }}
          >
            <X className="size-3" />
          </IconButton>
        ) : (
          <span className="invisible size-4" />
        )}
      </div>
      {isClosed ? null : (
        // The controls act on the session; the row's own click and keys open its column.
        <div
          data-member-mode-controls
          className="flex flex-wrap items-center gap-1 pl-5 empty:hidden"
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => e.stopPropagation()}
        >
          <MemberModeControls sessionId={sessionId} agentType={agentType} buttonClassName="h-5 px-1.5 text-[11px]" />
        </div>
      )}
    </div>
  )
}

export interface MemberListProps {
  members: ChannelMember[]
  closedMembers?: ChannelMember[]
  visibleMemberIds: string[]
  onOpenOrFocus?: (slotId: string) => void
  onClose?: (member: ChannelMember) => void
  onAdd?: () => void
  atCapacity: boolean
}

export function MemberList({ members, closedMembers = [], visibleMemberIds, onOpenOrFocus, onClose, onAdd, atCapacity }: MemberListProps) {
  const { t } = useTranslation()
  const [expanded, setExpanded] = useState(false)
  const { rows, hidden, collapsible } = memberRows(members, closedMembers, expanded)
  return (
    <div className="flex flex-col gap-0.5" data-testid="member-list">
      {rows.length === 0 ? <p className="px-1 text-xs text-muted-foreground">{t('channel.members.empty')}</p> : null}
      {rows.map(({ member, closed }) => (
        <MemberRow
          key={member.slotId}
          member={member}
          isClosed={closed}
          isVisible={visibleMemberIds.includes(member.slotId)}
          onOpenOrFocus={onOpenOrFocus}
          onClose={onClose}
        />
      ))}
      {collapsible ? (
        <button
          type="button"
          className="flex items-center gap-1 px-1.5 py-1 text-xs text-muted-foreground hover:text-foreground"
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? <ChevronUp className="size-3" /> : <ChevronDown className="size-3" />}
          {expanded ? t('channel.members.collapse') : t('channel.members.showAll', { count: hidden })}
        </button>
      ) : null}
      {onAdd && !atCapacity ? (
        <button
          type="button"
          className="mt-1 flex items-center gap-1 rounded-md px-1.5 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground"
          onClick={onAdd}
        >
          <Plus className="size-3" />
          {t('channel.members.addMember')}
        </button>
      ) : null}
      {onAdd && atCapacity ? <p className="mt-1 px-1.5 text-xs italic text-muted-foreground">{t('channel.members.atCapacity')}</p> : null}
    </div>
  )
}
