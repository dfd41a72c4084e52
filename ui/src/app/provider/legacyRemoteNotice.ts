import { toast } from 'sonner'
import { desktopShell, isDesktopShell } from '../../shell'

export const LEGACY_REMOTE_NOTICE = {
  text: 'Remote sidecar access has moved to E2EE pairing. Reconnect from Settings > Remote > I connect to a remote sidecar.',
  action: 'Dismiss',
} as const

// Whether the shell still finds the old remote setting; false outside the shell or on failure.
export async function checkLegacyRemoteNotice(): Promise<boolean> {
  if (!isDesktopShell()) return false
  try {
    const result = await desktopShell.checkLegacyRemoteSidecar()
    return result?.showNotice === true
  } catch {
    return false // the notice is a courtesy; nothing to report
  }
}

// Shows the notice about the old remote setting when the shell still finds it (`check`: that
// question, when it is already under way); failures stay silent.
export async function showLegacyRemoteNotice(isCancelled: () => boolean, check: Promise<boolean> = checkLegacyRemoteNotice()): Promise<void> {
  if (isCancelled()) return
  if (!(await check) || isCancelled()) return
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
        desktopShell
          .clearLegacyRemoteSidecar()
          .catch((error: unknown) => console.warn('[KovaProvider] clear_legacy_remote_sidecar failed:', error))
          .finally(() => toast.dismiss(id))
      },
    },
  })
}
