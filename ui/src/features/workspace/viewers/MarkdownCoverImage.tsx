import { isAbsolutePath, isUncPath, resolvePath } from '../../../lib/paths'
import { useLocalImage } from './useLocalImage'

const DIRECT = /^(?:https?:|data:|blob:)/i

export function coverImageSource(src: string, baseDir: string | null): { direct: string } | { local: string } | null {
  if (DIRECT.test(src)) return { direct: src }
  const local = isAbsolutePath(src) ? src : baseDir ? resolvePath(baseDir, src) : null
  // A path on another host is not fetched just because a document names it.
  if (!local || isUncPath(local)) return null
  return { local }
}

const IMAGE_CLASS = 'mb-4 max-h-80 w-full rounded-lg object-cover'

export function MarkdownCoverImage({ src, baseDir }: { src: string; baseDir: string | null }) {
  const source = coverImageSource(src, baseDir)
  const local = useLocalImage(source && 'local' in source ? source.local : null)
  if (!source) return null
  if ('direct' in source) return <img src={source.direct} alt="cover" className={IMAGE_CLASS} />
  if (local.loading) return <div className="mb-4 h-48 w-full animate-pulse rounded-lg bg-muted" data-testid="cover-loading" />
  return local.src ? <img src={local.src} alt="cover" className={IMAGE_CLASS} /> : null
}
