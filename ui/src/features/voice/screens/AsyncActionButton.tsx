import { useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, type ButtonProps } from '../../../components/ui'

export const CONNECTED_VISIBLE_MS = 2_000
export const FAILED_VISIBLE_MS = 3_000

type Phase = 'idle' | 'running' | 'done' | 'failed'

// A button that runs an operation and says how it went: "Connecting...", then "Connected" or "Failed".
export function AsyncActionButton({ action, children, disabled, ...props }: Omit<ButtonProps, 'onClick'> & { action: () => Promise<unknown>; children: ReactNode }) {
  const { t } = useTranslation()
  const [phase, setPhase] = useState<Phase>('idle')
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current)
  }, [])

  const settle = (next: Phase, ms: number) => {
    setPhase(next)
    if (timer.current) clearTimeout(timer.current)
    timer.current = setTimeout(() => setPhase('idle'), ms)
  }

  const run = async () => {
    if (timer.current) clearTimeout(timer.current)
    setPhase('running')
    try {
      await action()
      settle('done', CONNECTED_VISIBLE_MS)
    } catch (error) {
      console.error('Action failed:', error)
      settle('failed', FAILED_VISIBLE_MS)
    }
  }

  const label = phase === 'running' ? t('common.connecting') : phase === 'done' ? t('common.connected') : phase === 'failed' ? t('common.failed') : children
  return (
    <Button {...props} data-action-phase={phase} disabled={disabled || phase === 'running'} onClick={() => void run()}>
      {label}
    </Button>
  )
}
