import { useCallback, useState } from 'react'
import { errorMessage } from '../../store'

// A form's save that waits for the backend: while it runs the form is busy, and a failure leaves
// its message for the form to show (the form itself, and what was typed, stay).
export function useSaveAction() {
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const run = useCallback(async (save: () => Promise<unknown>) => {
    setError(null)
    setSaving(true)
    try {
      await save()
    } catch (thrown) {
      setError(errorMessage(thrown))
    } finally {
      setSaving(false)
    }
  }, [])
  return { saving, error, setError, run }
}
