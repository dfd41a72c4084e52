import { useMemo, useSyncExternalStore } from 'react'
import { useTranslation } from 'react-i18next'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { Dialog, DialogContent, DialogTitle } from '../../components/ui/dialog'
import { McpServerPage } from './McpServerPage'
import { settingsDialogStore } from '../../store/settingsDialogStore'
import { SettingsView } from './SettingsView'

const close = () => settingsDialogStore.close()

function SettingsRouter({ initialTab, openCount }: { initialTab: string | null; openCount: number }) {
  // A new router for every opening, so each one starts at its own entry.
  const router = useMemo(
    () =>
      createMemoryRouter(
        [
          { path: '/settings', element: <SettingsView onClose={close} /> },
          { path: '/mcp/:name', element: <McpServerPage /> },
        ],
        { initialEntries: [initialTab ? `/settings?tab=${initialTab}` : '/settings'] },
      ),
    // openCount is what makes a re-opening start over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [initialTab, openCount],
  )
  return <RouterProvider router={router} />
}

export function SettingsDialog() {
  const { t } = useTranslation()
  const state = useSyncExternalStore(settingsDialogStore.subscribe, settingsDialogStore.getState, settingsDialogStore.getState)
  if (!state.open) return null
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : close())}>
      <DialogContent aria-describedby={undefined} className="flex h-[85vh] w-[90vw] max-w-[56rem] flex-col gap-0 overflow-hidden p-0">
        <DialogTitle className="sr-only">{t('settings.title')}</DialogTitle>
        <SettingsRouter key={state.openCount} initialTab={state.initialTab} openCount={state.openCount} />
      </DialogContent>
    </Dialog>
  )
}
