import { lazy, Suspense } from 'react'
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../../components/ui'
import { useStore } from '../../lib/store'
import { triggersDialogStore } from '../../store'

// On first open: the panel brings the cron texts of every language (most of its weight).
const TriggersPanel = lazy(() => import('./triggers/TriggersPanel').then((m) => ({ default: m.TriggersPanel })))

// The scheduled-tasks modal; every opening starts a fresh panel.
export function TriggersDialog() {
  const { open, openCount } = useStore(triggersDialogStore)
  if (!open) return null
  return (
    <Dialog open onOpenChange={(next) => !next && triggersDialogStore.close()}>
      <DialogContent className="max-h-[85vh] w-[90vw] max-w-3xl overflow-y-auto" data-triggers-dialog="">
        <DialogTitle className="sr-only">Triggers</DialogTitle>
        <DialogDescription className="sr-only">Triggers</DialogDescription>
        <Suspense fallback={null}>
          <TriggersPanel key={openCount} />
        </Suspense>
      </DialogContent>
    </Dialog>
  )
}
