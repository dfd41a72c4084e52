import { useMemo } from 'react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { McpServerPage } from '../../features/mcp'
import { settingsDialogStore } from '../../store/settingsDialogStore'
import { SettingsView } from '../../features/settings'
import { SETTINGS_TAB_REGISTRY } from './settingsTabs'

const close = () => settingsDialogStore.close()

// The dialog's content: a chunk of its own, loaded at the first opening.
export default function SettingsRouter({ initialTab, openCount }: { initialTab: string | null; openCount: number }) {
  // A new router for every opening, so each one starts at its own entry.
  const router = useMemo(
    () =>
      createMemoryRouter(
        [
          { path: '/settings', element: <SettingsView tabs={SETTINGS_TAB_REGISTRY} onClose={close} /> },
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
