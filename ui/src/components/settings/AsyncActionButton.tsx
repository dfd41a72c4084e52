import { Check, Loader2 } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, type ButtonProps } from '../ui/button'

export const SUCCESS_VISIBLE_MS = 2_000
export const FAILURE_VISIBLE_MS = 3_000

type State = 'idle' | 'loading' | 'success' | 'error'

export interface AsyncActionButtonProps {
  idleLabel: string
  loadingLabel?: string
  successLabel?: string
  errorLabel?: string
  onClick: () => Promise<unknown>
  disabled?: boolean
  variant?: ButtonProps['variant']
  size?: ButtonProps['size']
  className?: string
}

// A button that runs an operation and shows how it went: a spinner, then a check mark for a while
// or "Failed" in the destructive style.
export function AsyncActionButton({
  idleLabel,
  loadingLabel,
  successLabel,
  errorLabel,
  onClick,
  disabled,
  variant = 'secondary',
  size = 'sm',
  className,
}: AsyncActionButtonProps) {
  const { t } = useTranslation()
  const [state, setState] = useState<State>('idle')
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const running = useRef(false)
  const mounted = useRef(true)

  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
      if (timer.current) clearTimeout(timer.current)
    }
  }, [])

  const settle = (next: State, ms: number) => {
    if (!mounted.current) return
    setState(next)
    timer.current = setTimeout(() => {
      timer.current = null
      if (mounted.current) setState('idle')
    }, ms)
  }

  const run = async () => {
    if (running.current) return
    running.current = true
    if (timer.current) clearTimeout(timer.current)
    timer.current = null
    setState('loading')
    try {
      await onClick()
      settle('success', SUCCESS_VISIBLE_MS)
    } catch (error) {
      console.error('Action failed:', error)
      settle('error', FAILURE_VISIBLE_MS)
    } finally {
      running.current = false
    }
  }

  const label =
    state === 'loading'
      ? (loadingLabel ?? t('common.connecting'))
      : state === 'success'
        ? (successLabel ?? t('common.connected'))
        : state === 'error'
          ? (errorLabel ?? t('common.failed'))
          : idleLabel
  return (
    <Button
      type="button"
      variant={state === 'error' ? 'destructive' : variant}
      size={size}
      className={className}
      disabled={disabled || state === 'loading'}
      data-state={state}
      onClick={() => void run()}
    >
      {state === 'loading' ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : null}
      {state === 'success' ? <Check className="h-4 w-4" aria-hidden /> : null}
      {label}
    </Button>
  )
}
