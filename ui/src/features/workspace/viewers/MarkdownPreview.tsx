import { memo, useMemo, type ComponentProps } from 'react'
import Markdown from 'react-markdown'
import remarkBreaks from 'remark-breaks'
import remarkGfm from 'remark-gfm'
import { isAbsolutePath, isUncPath, parentPathOf, rehypePathLinks, resolvePath } from '../../../lib/paths'
import { useLinkOpener } from '../opening/useLinkOpener'
import { splitFrontMatter } from './frontMatter'
import { MarkdownCoverImage } from './MarkdownCoverImage'
import { useLocalImage } from './useLocalImage'

const REMARK = [remarkGfm, remarkBreaks]
const REHYPE = [rehypePathLinks]

function LocalImage({ path, alt }: { path: string; alt: string }) {
  const image = useLocalImage(path)
  if (image.loading) return <span className="inline-block h-6 w-24 animate-pulse rounded bg-muted" />
  return image.src ? <img src={image.src} alt={alt} className="max-w-full" /> : <span className="text-muted-foreground">{alt}</span>
}

function DocumentImage({ src, alt, baseDir }: { src?: unknown; alt?: string; baseDir: string | null }) {
  const text = typeof src === 'string' ? src : ''
  if (/^(?:https?:|data:|blob:)/i.test(text)) return <img src={text} alt={alt ?? ''} className="max-w-full" />
  const local = isAbsolutePath(text) ? text : baseDir && text ? resolvePath(baseDir, text) : null
  if (!local || isUncPath(local)) return <span className="text-muted-foreground">{alt}</span>
  return <LocalImage path={local} alt={alt ?? ''} />
}

export const MarkdownPreview = memo(function MarkdownPreview({ content, path }: { content: string; path?: string }) {
  const { body, coverImage } = useMemo(() => splitFrontMatter(content), [content])
  const baseDir = path ? parentPathOf(path) : null
  const openLink = useLinkOpener(baseDir)
  const components = useMemo(
    () => ({
      a: ({ href, children }: ComponentProps<'a'>) => (
        <a href={href} onClick={(e) => openLink(href, e)} className="text-primary underline underline-offset-2">
          {children}
        </a>
      ),
      img: ({ src, alt }: ComponentProps<'img'>) => <DocumentImage src={src} alt={alt} baseDir={baseDir} />,
    }),
    [openLink, baseDir],
  )
  return (
    <div className="h-full min-h-0 overflow-auto p-4" data-testid="markdown-preview">
      {coverImage && <MarkdownCoverImage src={coverImage} baseDir={baseDir} />}
      <div className="prose prose-sm max-w-none dark:prose-invert">
        <Markdown remarkPlugins={REMARK} rehypePlugins={REHYPE} components={components}>
          {body}
        </Markdown>
      </div>
    </div>
  )
})
