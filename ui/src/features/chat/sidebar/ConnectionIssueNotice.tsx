import { RefreshCw } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { reconnectTransport, useTransportState } from '../../../store'
import { IconButton } from '../../../components/ui'

export const CONNECTION_ISSUE_DELAY_MS = 5_000

export function ConnectionIssueNotice({ collapsed = false }: { collapsed?: boolean }) {
  const { t } = useTranslation()
  const state = useTransportState()
  const connected = state === 'connected'
  const [shown, setShown] = useState(false)
  const [connectedSeen, setConnectedSeen] = useState(connected)
  if (connected !== connectedSeen) {
    setConnectedSeen(connected)
    if (connected) setShown(false)
  }
  // Counted from the drop: the reconnect attempts' own state changes would otherwise keep
  // restarting the wait while the backoff is shorter than it.
  useEffect(() => {
    if (connected) return
    const timer = setTimeout(() => setShown(true), CONNECTION_ISSUE_DELAY_MS)
    return () => clearTimeout(timer)
  }, [connected])
  if (!shown) return null
  const dot = (
    <span className="relative flex size-2">
      <span className="absolute inline-flex size-full animate-ping rounded-full bg-red-500 opacity-75" />
      <span className="relative inline-flex size-2 rounded-full bg-red-500" />
    </span>
  )
  if (collapsed) {
    return (
      <IconButton
        data-testid="connection-issue"
        label={t('sidebar.connection.issue')}
        tooltip={`${t('sidebar.connection.issue')} — ${t('sidebar.connection.reconnect')}`}
        side="right"
        onClick={reconnectTransport}
        className="mx-auto size-8 rounded-full"
      >
        {dot}
      </IconButton>
    )
  }
  return (
    <button
      type="button"
      data-testid="connection-issue"
      onClick={reconnectTransport}
      className="mx-2 mb-2 flex cursor-pointer items-center gap-2 rounded-md border border-red-500/50 px-2 py-1.5 text-xs hover:bg-red-500/10"
    >
      {dot}
      <span className="flex-1 text-left">{t('sidebar.connection.issue')}</span>
      <RefreshCw className="size-3.5" />
      <span>{t('sidebar.connection.reconnect')}</span>
    </button>
  )
}
