import { useCallback, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, useAppStore, type AppState } from '../../../store'
import { isPendingTabId } from './chatTabsRules'
import { chatTabsStore } from './chatTabsStore'
import { busySessionsOf, tabRecordsOf, type TabRecord } from './tabRecords'
import { useChatTabsState } from './useChatTabsState'

const selectList = (s: AppState) => s.sessions.list
const selectActive = (s: AppState) => s.sessions.activeSessionId

export function switchToSession(id: string | null) {
  if (id && !isPendingTabId(id)) appStore.actions.setActiveSession(id)
}

export function useChatTabs(cwd: string | null) {
  const { t } = useTranslation()
  const tabsState = useChatTabsState()
  const sessions = useAppStore(selectList)
  const activeSessionId = useAppStore(selectActive)
  const [pendingClose, setPendingClose] = useState<{ tabId: string; busySessionIds: string[] } | null>(null)
  const tabs = useMemo(() => tabRecordsOf(cwd, tabsState, sessions, t), [cwd, tabsState, sessions, t])

  const finishClose = useCallback(
    (tabId: string) => {
      if (cwd === null) return { shouldSwitchTo: null }
      const result = chatTabsStore.closeTab(cwd, tabId, appStore.getState().sessions.activeSessionId)
      appStore.actions.evictSessionMemory(tabId)
      switchToSession(result.shouldSwitchTo)
      return result
    },
    [cwd],
  )

  const closeTab = useCallback(
    async (tabId: string): Promise<{ shouldSwitchTo: string | null }> => {
      if (cwd === null) return { shouldSwitchTo: null }
      if (isPendingTabId(tabId)) {
        chatTabsStore.closePendingTab(tabId)
        return { shouldSwitchTo: null }
      }
      const tab = tabs.find((r) => r.sessionId === tabId) ?? { sessionId: tabId, title: '', cwd, isPending: false }
      const state = appStore.getState()
      const members = tab.kind === 'channel' && tab.channelId ? appStore.selectChannelMembers(tab.channelId) : []
      const busy = busySessionsOf(tab, members, state.sessions.processingSessions, state.permissions)
      if (busy.length > 0) {
        setPendingClose({ tabId, busySessionIds: busy })
        return { shouldSwitchTo: null }
      }
      return finishClose(tabId)
    },
    [cwd, tabs, finishClose],
  )

  const confirmClose = useCallback(() => {
    if (!pendingClose || cwd === null) return { shouldSwitchTo: null }
    for (const sessionId of pendingClose.busySessionIds) bridge.invoke(rpcChannels.chat.cancel, { sessionId }).catch(() => {})
    const result = finishClose(pendingClose.tabId)
    setPendingClose(null)
    return result
  }, [pendingClose, cwd, finishClose])

  const cancelClose = useCallback(() => setPendingClose(null), [])

  return {
    tabs: tabs as TabRecord[],
    activeSessionId,
    openTab: chatTabsStore.openTab,
    closeTab,
    pendingCloseSessionId: pendingClose?.tabId ?? null,
    confirmClose,
    cancelClose,
  }
}
