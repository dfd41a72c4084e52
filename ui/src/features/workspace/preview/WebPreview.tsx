import { ExternalLink, RotateCw, X } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { isLocalWebUrl } from '../../../lib/paths'
import { openExternalUrl } from '../../../lib/openExternalUrl'
import { isOpenableUrl } from '../../../shell'

export const WEB_PREVIEW_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups allow-modals'

export function normalizeTypedUrl(text: string): string | null {
  const trimmed = text.trim()
  if (!trimmed) return null
  return /^https?:\/\//i.test(trimmed) ? trimmed : `http://${trimmed}`
}

/**
 * Whether a URL may be framed: a loopback http(s) page that is not this application itself
 * (framed with same-origin rights, our own page would get at the app's storage and connection).
 */
export function isFramableUrl(url: string): boolean {
  if (!isLocalWebUrl(url)) return false
  try {
    const parsed = new URL(url)
    return (parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.origin !== window.location.origin
  } catch {
    return false
  }
}

const inputFocused = () => document.activeElement instanceof HTMLInputElement || document.activeElement instanceof HTMLTextAreaElement

export function WebPreviewBar({
  url,
  onNavigate,
  onRefresh,
  onClose,
}: {
  url: string | null
  onNavigate: (url: string) => void
  onRefresh: () => void
  onClose: () => void
}) {
  const { t } = useTranslation()
  const [text, setText] = useState(url ?? '')
  const [shownUrl, setShownUrl] = useState(url)
  // The field follows a new address unless the user is typing somewhere.
  if (url !== shownUrl && !inputFocused()) {
    setShownUrl(url)
    if (url && url !== text) setText(url)
  }
  return (
    <div className="flex h-8 shrink-0 items-center gap-1 border-b px-1">
      <input
        className="h-6 min-w-0 flex-1 rounded border bg-background px-2 text-xs"
        value={text}
        placeholder={t('workspace.preview.webPreviewPlaceholder')}
        aria-label={t('workspace.preview.webPreviewPlaceholder')}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return
          const next = normalizeTypedUrl(text)
          if (!next) return
          // The field shows the address loaded, not what was typed for it.
          setText(next)
          onNavigate(next)
        }}
      />
      <button
        type="button"
        title={t('workspace.preview.refreshPreview')}
        aria-label={t('workspace.preview.refreshPreview')}
        onClick={onRefresh}
        className="rounded p-1 hover:bg-muted"
      >
        <RotateCw className="size-3.5" />
      </button>
      <button
        type="button"
        title={t('workspace.preview.openInBrowser')}
        aria-label={t('workspace.preview.openInBrowser')}
        disabled={!url || !isOpenableUrl(url)}
        onClick={() => url && void openExternalUrl(url)}
        className="rounded p-1 hover:bg-muted disabled:opacity-40"
      >
        <ExternalLink className="size-3.5" />
      </button>
      <button
        type="button"
        title={t('workspace.preview.closeWebPreview')}
        aria-label={t('workspace.preview.closeWebPreview')}
        onClick={onClose}
        className="rounded p-1 hover:bg-muted"
      >
        <X className="size-3.5" />
      </button>
    </div>
  )
}

export function WebPreviewFrame({ url, refreshKey }: { url: string | null; refreshKey: number }) {
  const { t } = useTranslation()
  if (!url) {
    return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">{t('workspace.preview.webPreviewPlaceholder')}</div>
  }
  if (!isFramableUrl(url) && !isOpenableUrl(url)) {
    // A ws:// or other non-page address: neither the frame nor the browser can show it.
    return (
      <div data-testid="web-preview-unsupported" className="flex h-full items-center justify-center p-3 text-center text-xs text-muted-foreground">
        {t('workspace.preview.unsupportedAddress', { url })}
      </div>
    )
  }
  if (!isFramableUrl(url)) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-3 text-center text-xs text-muted-foreground">
        <span>{t('workspace.preview.externalSiteHint')}</span>
        <button type="button" className="rounded border px-2 py-1 text-foreground hover:bg-muted" onClick={() => void openExternalUrl(url)}>
          {t('workspace.preview.openInBrowser')}
        </button>
      </div>
    )
  }
  return <ReachableFrame key={`${url} ${refreshKey}`} url={url} />
}

type Reach = 'checking' | 'up' | 'down'

// A server that is not running would leave a blank white frame: ask it first (an opaque answer is
// enough) and say so when nothing answers.
function ReachableFrame({ url }: { url: string }) {
  const { t } = useTranslation()
  const [reach, setReach] = useState<Reach>('checking')
  const [attempt, setAttempt] = useState(0)
  useEffect(() => {
    let current = true
    fetch(url, { mode: 'no-cors', cache: 'no-store' }).then(
      () => current && setReach('up'),
      () => current && setReach('down'),
    )
    return () => {
      current = false
    }
  }, [url, attempt])
  if (reach === 'down') {
    return (
      <div
        data-testid="web-preview-unreachable"
        className="flex h-full flex-col items-center justify-center gap-2 p-3 text-center text-xs text-muted-foreground"
      >
        <span>{t('workspace.preview.cannotReach', { url })}</span>
        <button
          type="button"
          className="rounded border px-2 py-1 text-foreground hover:bg-muted"
          onClick={() => {
            setReach('checking')
            setAttempt((n) => n + 1)
          }}
        >
          {t('common.retry')}
        </button>
      </div>
    )
  }
  if (reach === 'checking') return <div className="h-full w-full bg-background" />
  return <iframe src={url} title="Web preview" sandbox={WEB_PREVIEW_SANDBOX} className="h-full w-full border-0 bg-white" />
}
