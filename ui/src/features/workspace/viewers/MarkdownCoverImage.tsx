import { isAbsolutePath, isUncPath, resolvePath } from '../../../lib/paths'
import { useLocalImage } from '../../../components/markdown'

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
  // Loaded through the chat's image loader, which keeps loaded images for the page's life.
  const local = useLocalImage(source && 'local' in source ? source.local : null)
  if (!source) return null
  if ('direct' in source) return <img src={source.direct} alt="cover" className={IMAGE_CLASS} />
  if (local.error) return null
  if (!local.dataUri) return <div className="mb-4 h-48 w-full animate-pulse rounded-lg bg-muted" data-testid="cover-loading" />
  return <img src={local.dataUri} alt="cover" className={IMAGE_CLASS} />
}
