import { toast } from 'sonner'
import { i18n } from '../lib/i18n'
import { bridge } from '../lib/protocol/bridge'
import { localTransport } from '../lib/transport/localTransport'
import { settingsDialogStore } from './settingsDialogStore'
import { isSettingsTab } from './settingsTabs'
import { isDesktopShell } from '../shell/global'
import { createAppStore } from './createAppStore'
import { browserStorage } from './safeStorage'

let pageMemory: typeof import('../shell/pageMemory') | undefined

// The main page's one application store, wired to the Bridge and the local transport at load.
export const appStore = createAppStore({
  bridge,
  transport: localTransport,
  storage: browserStorage(),
  toast,
  t: (key, options) => i18n.t(key, options ?? {}) as string,
  hasTranslation: (key) => i18n.exists(key),
  openSettings: (tab) => settingsDialogStore.open(isSettingsTab(tab) ? tab : null),
  // The shell's event interface is loaded only when the page runs inside the shell.
  listenShell: isDesktopShell()
    ? (event, handler) => {
        void import('../shell/ipc')
          .then((shell) => shell.listen(event, handler))
          .catch((error: unknown) => console.warn('[store] Failed to listen for', event, error))
      }
    : undefined,
  // Asked once per fragment of a long stream: the module is held once it is loaded.
  releaseMemory: isDesktopShell()
    ? () => {
        if (pageMemory) return pageMemory.releasePageMemorySoon()
        void import('../shell/pageMemory')
          .then((shell) => {
            pageMemory = shell
            shell.beforePageMemoryRelease(() => appStore.actions.packMessages())
            shell.releasePageMemorySoon()
          })
          .catch((error: unknown) => console.warn('[store] Failed to release page memory', error))
      }
    : undefined,
})

export const appActions = appStore.actions
