import { ImageIcon } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { isAbsolutePath, resolvePath } from '../../lib/paths'
import { decodedPath } from './decodedPath'
import { useMarkdownSettings } from './markdownContext'
import { isNetworkSharePath, useLocalImage } from './useLocalImage'

const REMOTE_SOURCE = /^(https?|data|blob):/i

function LocalImage({ path, alt }: { path: string; alt: string }) {
  const { dataUri, error } = useLocalImage(path)
  if (error) {
    return (
      <span className="inline-block rounded border border-dashed border-border px-3 py-2 text-xs text-muted-foreground">
        {`[图片加载失败: ${alt || path}]`}
      </span>
    )
  }
  if (!dataUri) return <span className="inline-block h-32 w-full max-w-md animate-pulse rounded bg-muted" />
  return <img src={dataUri} alt={alt} className="max-w-full" />
}

// An image on another host is fetched only when the user asks for it.
export function NetworkShareGate({ path, children }: { path: string; children: React.ReactNode }) {
  const { t } = useTranslation()
  const [allowed, setAllowed] = useState(false)
  if (allowed || !isNetworkSharePath(path)) return <>{children}</>
  return (
    <button
      type="button"
      title={path}
      onClick={() => setAllowed(true)}
      className="inline-flex items-center gap-2 rounded border border-dashed border-border px-3 py-2 text-xs text-muted-foreground hover:bg-accent"
    >
      <ImageIcon className="size-4" />
      {t('messages.loadNetworkImage')}
    </button>
  )
}

export function MarkdownImage({ src, alt }: { src?: unknown; alt?: string }) {
  const { baseDir } = useMarkdownSettings()
  if (typeof src !== 'string' || src === '') return null
  const text = alt ?? ''
  // Remote images leave no trace of the page they are shown in.
  if (REMOTE_SOURCE.test(src)) {
    if (/^data:/i.test(src) && !/^data:image\//i.test(src)) return null
    return <img src={src} alt={text} referrerPolicy="no-referrer" className="max-w-full" />
  }
  const path = decodedPath(src)
  const local = isAbsolutePath(path) ? path : baseDir ? resolvePath(baseDir, path) : null
  if (!local) return <img src={src} alt={text} referrerPolicy="no-referrer" className="max-w-full" />
  return (
    <NetworkShareGate path={local}>
      <LocalImage path={local} alt={text} />
    </NetworkShareGate>
  )
}
