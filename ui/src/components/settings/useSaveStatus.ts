import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { errorMessage } from '../../lib/errorMessage'

export type SaveStatus = 'idle' | 'saving' | 'saved' | 'error'

export const SAVED_VISIBLE_MS = 1_500
export const ERROR_VISIBLE_MS = 3_000

export function useSaveStatus() {
  const [state, setState] = useState<{ status: SaveStatus; error: string | null }>({ status: 'idle', error: null })
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  // Each call replaces the pending reset, so the last trigger decides when the badge goes away.
  const run = useRef(0)

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = null
  }, [])

  const show = useCallback(
    (status: SaveStatus, error: string | null, resetAfter: number | null) => {
      cancel()
      setState({ status, error })
      if (resetAfter !== null) {
        timer.current = setTimeout(() => {
          timer.current = null
          setState({ status: 'idle', error: null })
        }, resetAfter)
      }
    },
    [cancel],
  )

  useEffect(() => cancel, [cancel])

  const trigger = useCallback(() => {
    run.current += 1
    show('saved', null, SAVED_VISIBLE_MS)
  }, [show])
  const triggerError = useCallback(
    (text: string) => {
      run.current += 1
      show('error', text, ERROR_VISIBLE_MS)
    },
    [show],
  )
  const triggerAsync = useCallback(
    async (promise: Promise<unknown>) => {
      const mine = ++run.current
      show('saving', null, null)
      try {
        await promise
        if (mine === run.current) show('saved', null, SAVED_VISIBLE_MS)
      } catch (error) {
        if (mine === run.current) show('error', errorMessage(error), ERROR_VISIBLE_MS)
      }
    },
    [show],
  )
  const reset = useCallback(() => {
    run.current += 1
    cancel()
    setState({ status: 'idle', error: null })
  }, [cancel])

  return useMemo(
    () => ({ status: state.status, error: state.error, trigger, triggerAsync, triggerError, reset }),
    [state, trigger, triggerAsync, triggerError, reset],
  )
}
