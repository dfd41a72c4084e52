import type { ChannelMember, ChannelTask } from '../../store'

const TASK_ORDER: Record<string, number> = { in_progress: 0, pending: 1, completed: 2, deleted: 3 }
export const MEMBER_ROWS = 5

export function visibleTasks(tasks: ChannelTask[]): ChannelTask[] {
  return tasks
    .filter((t) => t.status !== 'deleted')
    .sort((a, b) => {
      const order = (TASK_ORDER[String(a.status)] ?? 1) - (TASK_ORDER[String(b.status)] ?? 1)
      if (order !== 0) return order
      const ua = String(a.updatedAt ?? '')
      const ub = String(b.updatedAt ?? '')
      return ua < ub ? 1 : ua > ub ? -1 : 0
    })
}

// A snapshot may name a slot twice; the first record of a slot is the one shown.
export function uniqueBySlot(members: ChannelMember[]): ChannelMember[] {
  const seen = new Set<string>()
  const out: ChannelMember[] = []
  for (const m of members) {
    if (!m || typeof m.slotId !== 'string' || seen.has(m.slotId)) continue
    seen.add(m.slotId)
    out.push(m)
  }
  return out.length === members.length ? members : out
}

export interface MemberRows {
  rows: Array<{ member: ChannelMember; closed: boolean }>
  hidden: number
  collapsible: boolean
}

export function memberRows(members: ChannelMember[], closed: ChannelMember[], expanded: boolean): MemberRows {
  const all = [...members.map((member) => ({ member, closed: false })), ...closed.map((member) => ({ member, closed: true }))]
  const collapsible = all.length > MEMBER_ROWS + 1
  const rows = collapsible && !expanded ? all.slice(0, MEMBER_ROWS) : all
  return { rows, hidden: all.length - rows.length, collapsible }
}

export const isLead = (member: ChannelMember) => member.role === 'lead'
export const leadOf = (members: ChannelMember[]) => members.find(isLead) ?? null
