import { AlertTriangle } from 'lucide-react'
import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../lib/protocol'
import { errorMessage } from '../../store'
import { Button, mergeClassNames } from '../ui'

export interface SessionInitErrorBannerProps {
  sessionId?: string | null
  error?: string | null
  errorReason?: string | null
  className?: string
}

export function SessionInitErrorBanner({ sessionId, error, errorReason, className }: SessionInitErrorBannerProps) {
  const { t } = useTranslation()
  const key = `${sessionId ?? ''}\u0000${errorReason ?? ''}`
  const [state, setState] = useState({ key, continuing: false, continueError: null as string | null })
  // Another session or reason starts fresh; a late answer of the old one is dropped.
  const current = state.key === key ? state : { key, continuing: false, continueError: null }
  if (current !== state) setState(current)
  const running = useRef<string | null>(null)
  const lostContext = errorReason === 'lost_context'

  const continueFromScratch = () => {
    if (!sessionId || current.continuing || running.current === key) return
    running.current = key
    setState({ key, continuing: true, continueError: null })
    bridge
      .invoke(rpcChannels.session.continueFromLostContext, { sessionId })
      .then(
        () => setState((s) => (s.key === key ? { ...s, continuing: false } : s)),
        (e: unknown) => setState((s) => (s.key === key ? { ...s, continuing: false, continueError: errorMessage(e) } : s)),
      )
      .finally(() => {
        if (running.current === key) running.current = null
      })
  }

  return (
    <div role="alert" className={mergeClassNames('rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive', className)}>
      <div className="flex flex-col gap-2 sm:flex-row sm:items-center sm:justify-between">
        <div className="flex min-w-0 items-start gap-2">
          <AlertTriangle className="mt-0.5 size-4 shrink-0" />
          <div className="min-w-0">
            <div>{lostContext ? t('chat.lostContext.message') : t('chat.sessionInitFailed')}</div>
            {!lostContext && error ? <div className="mt-1 whitespace-pre-wrap break-words text-xs opacity-90">{error}</div> : null}
          </div>
        </div>
        {lostContext && sessionId ? (
          <Button size="sm" variant="destructive" disabled={current.continuing} onClick={continueFromScratch}>
            {current.continuing ? t('chat.lostContext.continuing') : t('chat.lostContext.continueFromScratch')}
          </Button>
        ) : null}
      </div>
      {current.continueError ? <div className="mt-2 text-xs">{t('chat.lostContext.continueFailed', { error: current.continueError })}</div> : null}
    </div>
  )
}
