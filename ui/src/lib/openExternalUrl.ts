import { isOpenableUrl, openUrl } from '../shell'

/**
 * Hands a URL to the system's default handler, or opens it in a new browser window when the shell
 * cannot. Only http, https, mailto and tel links leave the page; anything else (file:, javascript:,
 * custom schemes that would start programs) is refused and logged. Never rejects.
 */
export async function openExternalUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) {
    console.warn('[links] refused to open a link outside the app:', String(url).slice(0, 200))
    return
  }
  try {
    await openUrl(url)
  } catch {
    try {
      window.open(url, '_blank', 'noopener,noreferrer')
    } catch {
      // Nothing more to try; the click is simply lost.
    }
  }
}
