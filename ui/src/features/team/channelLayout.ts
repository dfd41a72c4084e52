import { useCallback, useEffect, useRef, useState } from 'react'
import { browserStorage, readKey, removeKey, writeKey } from '../../store/safeStorage'

export const TIMELINE_WIDTH_KEY = 'kova.channel.timelineWidth'
export const MEMBER_WIDTH_KEY = 'kova.channel.memberWidth'
export const SIDEBAR_WIDTH_KEY = 'kova.channel.rightSidebarWidth'
export const SIDEBAR_COLLAPSED_KEY = 'kova.channel.rightSidebarCollapsed'
export const COLUMN_MIN = 320
export const COLUMN_MAX = 800
export const visibleMembersKey = (channelId: string) => `kova.channel.${channelId}.visibleMembers`
export const mentionsOnlyKey = (channelId: string) => `kova.channel.${channelId}.mentionsOnly`

export function clampWidth(width: number, min = COLUMN_MIN, max = COLUMN_MAX): number {
  return Math.min(max, Math.max(min, Math.round(width)))
}

// A stored width counts only as a whole number inside its range.
export function readWidth(key: string, fallback: number, min = COLUMN_MIN, max = COLUMN_MAX): number {
  const text = readKey(browserStorage(), key)
  if (text === null || !/^\d+$/.test(text.trim())) return fallback
  const value = Number.parseInt(text, 10)
  return value >= min && value <= max ? value : fallback
}

export function readVisibleMembers(channelId: string): string[] {
  const text = readKey(browserStorage(), visibleMembersKey(channelId))
  if (!text) return []
  try {
    const parsed: unknown = JSON.parse(text)
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}

const readMentions = (channelId: string | null) => (channelId ? readKey(browserStorage(), mentionsOnlyKey(channelId)) === '1' : false)

export function useChannelLayout(channelId: string | null) {
  const [visibleMemberIds, setVisible] = useState<string[]>(() => (channelId ? readVisibleMembers(channelId) : []))
  const [mentionsOnly, setMentions] = useState(() => readMentions(channelId))
  const [timelineWidth, setTimeline] = useState(() => readWidth(TIMELINE_WIDTH_KEY, 460))
  const [memberWidth, setMember] = useState(() => readWidth(MEMBER_WIDTH_KEY, 360))
  const [loadedFor, setLoadedFor] = useState(channelId)

  const visibleRef = useRef(visibleMemberIds)
  useEffect(() => {
    visibleRef.current = visibleMemberIds
  })

  // The per-channel preferences are read again whenever the channel changes.
  if (loadedFor !== channelId) {
    setLoadedFor(channelId)
    setVisible(channelId ? readVisibleMembers(channelId) : [])
    setMentions(readMentions(channelId))
  }

  // Columns that failed while shown; the stored list leaves them out (see forgetStoredMember).
  const failed = useRef(new Set<string>())
  const persist = useCallback(
    (list: string[]) => {
      if (channelId) writeKey(browserStorage(), visibleMembersKey(channelId), JSON.stringify(list.filter((id) => !failed.current.has(id))))
    },
    [channelId],
  )
  const storeVisible = useCallback(
    (next: string[]) => {
      setVisible(next)
      persist(next)
    },
    [persist],
  )

  const showMember = useCallback(
    (slotId: string) => {
      setVisible((list) => {
        if (list.includes(slotId)) return list
        const next = [...list, slotId]
        persist(next)
        return next
      })
    },
    [persist],
  )
  const hideMember = useCallback(
    (slotId: string) => {
      setVisible((list) => {
        if (!list.includes(slotId)) return list
        const next = list.filter((id) => id !== slotId)
        failed.current.delete(slotId)
        persist(next)
        return next
      })
    },
    [persist],
  )
  // A column that failed is not reopened at the next start by itself: the stored list drops it
  // while the notice stays on screen; reloading it is the user's say, and stores it again.
  const forgetStoredMember = useCallback(
    (slotId: string) => {
      failed.current.add(slotId)
      persist(visibleRef.current)
    },
    [persist],
  )
  const rememberMember = useCallback(
    (slotId: string) => {
      failed.current.delete(slotId)
      persist(visibleRef.current)
    },
    [persist],
  )
  const setTimelineWidth = useCallback((width: number) => {
    const next = clampWidth(width)
    setTimeline(next)
    writeKey(browserStorage(), TIMELINE_WIDTH_KEY, String(next))
  }, [])
  const setMemberWidth = useCallback((width: number) => {
    const next = clampWidth(width)
    setMember(next)
    writeKey(browserStorage(), MEMBER_WIDTH_KEY, String(next))
  }, [])
  const toggleMentionsOnly = useCallback(() => {
    if (!channelId) return
    setMentions((on) => {
      if (on) removeKey(browserStorage(), mentionsOnlyKey(channelId))
      else writeKey(browserStorage(), mentionsOnlyKey(channelId), '1')
      return !on
    })
  }, [channelId])

  return {
    visibleMemberIds,
    showMember,
    hideMember,
    showAllMembers: storeVisible,
    forgetStoredMember,
    rememberMember,
    timelineWidth,
    memberWidth,
    setTimelineWidth,
    setMemberWidth,
    mentionsOnly,
    toggleMentionsOnly,
  }
}

export function useSidebarLayout() {
  const [width, setWidth] = useState(() => readWidth(SIDEBAR_WIDTH_KEY, 260, 200, 420))
  const [collapsed, setCollapsed] = useState(() => readKey(browserStorage(), SIDEBAR_COLLAPSED_KEY) === 'true')
  useEffect(() => {
    writeKey(browserStorage(), SIDEBAR_COLLAPSED_KEY, String(collapsed))
  }, [collapsed])
  const commitWidth = useCallback((w: number) => writeKey(browserStorage(), SIDEBAR_WIDTH_KEY, String(w)), [])
  return { width, setWidth, commitWidth, collapsed, toggle: () => setCollapsed((c) => !c) }
}
