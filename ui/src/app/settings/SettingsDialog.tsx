import { lazy, Suspense } from 'react'
import { useTranslation } from 'react-i18next'
import { Dialog, DialogContent, DialogTitle } from '../../components/ui/dialog'
import { useStore } from '../../lib/store'
import { settingsDialogStore } from '../../store/settingsDialogStore'

const close = () => settingsDialogStore.close()
const focusSelf = (e: Event) => {
  e.preventDefault()
  ;(e.target as HTMLElement | null)?.focus({ preventScroll: true })
}
const SettingsRouter = lazy(() => import('./SettingsBody'))

export function SettingsDialog() {
  const { t } = useTranslation()
  const state = useStore(settingsDialogStore)
  if (!state.open) return null
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : close())}>
      {/* Opened, it holds focus itself: the first control (a back arrow) would show a focus ring
          the user did not ask for; Tab goes on from here. */}
      <DialogContent
        aria-describedby={undefined}
        onOpenAutoFocus={focusSelf}
        className="flex h-[85vh] w-[90vw] max-w-[56rem] flex-col gap-0 overflow-hidden p-0"
      >
        <DialogTitle className="sr-only">{t('settings.title')}</DialogTitle>
        <Suspense fallback={null}>
          <SettingsRouter key={state.openCount} initialTab={state.initialTab} openCount={state.openCount} />
        </Suspense>
      </DialogContent>
    </Dialog>
  )
}
