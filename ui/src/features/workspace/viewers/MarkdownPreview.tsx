import { memo, useMemo, type MouseEvent } from 'react'
import { parentPathOf } from '../../../lib/paths'
import { Markdown, MarkdownBaseDirContext } from '../../../components/markdown'
import { useLinkOpener } from '../opening/useLinkOpener'
import { splitFrontMatter } from './frontMatter'
import { MarkdownCoverImage } from './MarkdownCoverImage'

// The chat's renderer, with the document's own folder as the base of relative images and links.
// Links open through the workspace's opener (this preview sits inside its providers): files in the
// preview, local web pages in the web preview, the rest outside.
export const MarkdownPreview = memo(function MarkdownPreview({ content, path }: { content: string; path?: string }) {
  const { body, coverImage } = useMemo(() => splitFrontMatter(content), [content])
  const baseDir = path ? parentPathOf(path) : null
  const openLink = useLinkOpener(baseDir)
  const onClickCapture = (event: MouseEvent<HTMLDivElement>) => {
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null
    if (!link || !event.currentTarget.contains(link)) return
    event.stopPropagation()
    openLink(link.getAttribute('href') ?? undefined, event)
  }
  return (
    <div className="h-full min-h-0 overflow-auto p-4" data-testid="markdown-preview" onClickCapture={onClickCapture}>
      {coverImage && <MarkdownCoverImage src={coverImage} baseDir={baseDir} />}
      <MarkdownBaseDirContext.Provider value={baseDir}>
        <Markdown>{body}</Markdown>
      </MarkdownBaseDirContext.Provider>
    </div>
  )
})
