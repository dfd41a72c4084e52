import { toast } from 'sonner'
import { invoke, isDesktopShell } from '../../shell'

export const LEGACY_REMOTE_NOTICE = {
  text: 'Remote sidecar access has moved to E2EE pairing. Reconnect from Settings > Remote > I connect to a remote sidecar.',
  action: 'Dismiss',
} as const

// Shows the notice about the old remote setting when the shell still finds it; failures stay silent.
export async function showLegacyRemoteNotice(isCancelled: () => boolean): Promise<void> {
  if (!isDesktopShell() || isCancelled()) return
  try {
    const result = await invoke<{ showNotice?: unknown } | null>('check_legacy_remote_sidecar')
    if (result?.showNotice !== true || isCancelled()) return
    let clearing = false
    const id = toast.warning(LEGACY_REMOTE_NOTICE.text, {
      duration: Infinity,
      action: {
        label: LEGACY_REMOTE_NOTICE.action,
        onClick: (event) => {
          // Keep the toast until the clear has finished; a second click does nothing.
          event.preventDefault()
          if (clearing) return
          clearing = true
          invoke('clear_legacy_remote_sidecar')
            .catch((error: unknown) => console.warn('[KovaProvider] clear_legacy_remote_sidecar failed:', error))
            .finally(() => toast.dismiss(id))
        },
      },
    })
  } catch {
    // The notice is a courtesy; nothing to report.
  }
}
