import { useSyncExternalStore } from 'react'
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../../components/ui'
import { triggersDialogStore } from '../../store'
import { TriggersPanel } from './triggers/TriggersPanel'

// The scheduled-tasks modal; every opening starts a fresh panel.
export function TriggersDialog() {
  const { open, openCount } = useSyncExternalStore(triggersDialogStore.subscribe, triggersDialogStore.getState)
  if (!open) return null
  return (
    <Dialog open onOpenChange={(next) => !next && triggersDialogStore.close()}>
      <DialogContent className="max-h-[85vh] w-[90vw] max-w-3xl overflow-y-auto" data-triggers-dialog="">
        <DialogTitle className="sr-only">Triggers</DialogTitle>
        <DialogDescription className="sr-only">Triggers</DialogDescription>
        <TriggersPanel key={openCount} />
      </DialogContent>
    </Dialog>
  )
}
