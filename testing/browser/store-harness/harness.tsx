// The main page's root as the app renders it, plus handles for the browser tests.
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import App from '../../../ui/src/app/root/App'
import { appStore } from '../../../ui/src/store/appStore'
import { settingsDialogStore } from '../../../ui/src/store/settingsDialogStore'
import { localTransport } from '../../../ui/src/lib/transport/localTransport'
import { bridge } from '../../../ui/src/lib/protocol/bridge'
import { setLanguage } from '../../../ui/src/lib/i18n'
import { chatTabsStore } from '../../../ui/src/features/chat'

// Sets are not JSON; the tests read the snapshot through page.evaluate.
function plain(value: unknown): unknown {
  return JSON.parse(JSON.stringify(value, (_key, v) => (v instanceof Set ? [...v] : v)))
}

const notifications: string[] = []
;(window as unknown as Record<string, unknown>).__storeTest = {
  state: () => plain(appStore.getSnapshot()),
  actions: appStore.actions,
  generation: () => appStore.getGeneration(),
  openSettings: (tab?: string) => settingsDialogStore.open((tab ?? null) as never),
  closeSettings: () => settingsDialogStore.close(),
  transportState: () => localTransport.getState(),
  transportStates: notifications,
  setLanguage,
  pendingRequests: () => bridge.pendingCount(),
  chatTabs: () => chatTabsStore.getSnapshot(),
  toastTitles: () => [...document.querySelectorAll('[data-sonner-toast] [data-title]')].map((n) => n.textContent),
}
localTransport.onStateChange((state) => notifications.push(state))

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
)
