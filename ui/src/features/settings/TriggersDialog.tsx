import { useSyncExternalStore } from 'react'
import { triggersDialogStore } from '../../store'

// The scheduled-tasks modal; its panel lives in the scheduled-tasks screens.
export function TriggersDialog() {
  const { open } = useSyncExternalStore(triggersDialogStore.subscribe, triggersDialogStore.getState)
  if (!open) return null
  return <div role="dialog" data-state="open" data-triggers-dialog="" />
}
