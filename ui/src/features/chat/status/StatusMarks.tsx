import { Users } from 'lucide-react'
import { mergeClassNames } from '../../../components/ui'
import type { SessionStatus } from './sessionStatus'

const DOT: Record<SessionStatus, string> = {
  needs_approval: 'bg-orange-500 animate-status-pulse',
  thinking: 'bg-blue-500 animate-status-pulse',
  loading: 'bg-muted-foreground/60 animate-status-pulse',
  unread: 'bg-green-500 animate-status-pulse',
  open: 'bg-green-500',
  idle: 'bg-green-500/40',
}

const ICON: Record<SessionStatus, string> = {
  needs_approval: 'text-orange-500 animate-status-pulse',
  thinking: 'text-blue-500 animate-status-pulse',
  loading: 'text-muted-foreground/60 animate-status-pulse',
  unread: 'text-green-500 animate-status-pulse',
  open: 'text-green-500',
  idle: 'text-muted-foreground',
}

export function SessionStatusDot({ status, idleAppearance = 'hidden' }: { status: SessionStatus; idleAppearance?: 'hidden' | 'shown' }) {
  if (status === 'idle' && idleAppearance === 'hidden') return null
  return <span data-status={status} aria-hidden className={mergeClassNames('inline-block size-1.5 shrink-0 rounded-full', DOT[status])} />
}

export function ChannelStatusIcon({ status, label, className }: { status: SessionStatus; label: string; className?: string }) {
  return <Users role="img" aria-label={label} data-status={status} className={mergeClassNames('size-3.5 shrink-0', ICON[status], className)} />
}
