import { memo, useContext, useMemo, type ReactNode } from 'react'
import ReactMarkdown, { defaultUrlTransform, type Components } from 'react-markdown'
import remarkBreaks from 'remark-breaks'
import remarkGfm from 'remark-gfm'
import { MarkdownCode } from './MarkdownCode'
import { MarkdownImage } from './MarkdownImage'
import { MarkdownLink } from './MarkdownLink'
import { MarkdownBaseDirContext, MarkdownSettingsContext, StreamingCodeContext } from './markdownContext'
import { splitMarkdown } from './markdownBlocks'
import { rehypeEndLinksAtZwsp } from './rehypeEndLinksAtZwsp'
import { padBoldMarkers, rehypePathLinks, separateUrlFromCjk } from '../../../lib/paths'
import './markdown.css'

const remarkPlugins = [remarkGfm, remarkBreaks]
const rehypePlugins = [rehypeEndLinksAtZwsp, rehypePathLinks]

function Pre({ children }: { children?: ReactNode }) {
  return <>{children}</>
}

function Table({ children }: { children?: ReactNode }) {
  return (
    <div className="overflow-x-auto">
      <table>{children}</table>
    </div>
  )
}

// Built once: renderers read their settings from context, so a new text never rebuilds them.
const components: Components = {
  code: MarkdownCode,
  pre: Pre,
  a: MarkdownLink,
  img: ({ src, alt }) => <MarkdownImage src={src} alt={alt} />,
  table: Table,
}

// Link targets stay as written (clicks are handled, never followed); script and data URLs do not.
const WINDOWS_PATH = /^([a-z]:[\\/]|\\\\)/i

function urlTransform(url: string, key: string): string {
  if (key !== 'src') return /^\s*(javascript|vbscript|data):/i.test(url) ? '' : url
  if (/^data:image\//i.test(url) || /^blob:/i.test(url) || WINDOWS_PATH.test(url)) return url
  return defaultUrlTransform(url)
}

// One finished piece parses once; only the growing last piece of a streamed answer parses again.
// A code block still being written shows as plain text and is highlighted once it is closed.
const MarkdownPiece = memo(function MarkdownPiece({ text, openCode }: { text: string; openCode: boolean }) {
  const fixed = useMemo(() => separateUrlFromCjk(padBoldMarkers(text)), [text])
  const markdown = (
    <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components} urlTransform={urlTransform} skipHtml>
      {fixed}
    </ReactMarkdown>
  )
  return openCode ? <StreamingCodeContext.Provider value>{markdown}</StreamingCodeContext.Provider> : markdown
})

export interface MarkdownProps {
  children: string
  enableInlineCodeOpen?: boolean
  // The text is still growing (the last text of a streaming message).
  streaming?: boolean
}

export const Markdown = memo(function Markdown({ children, enableInlineCodeOpen = false, streaming = false }: MarkdownProps) {
  const baseDir = useContext(MarkdownBaseDirContext)
  const settings = useMemo(() => ({ enableInlineCodeOpen, baseDir }), [enableInlineCodeOpen, baseDir])
  // Cut first and fix each piece: the text fixes never cross a blank line, and finished pieces keep
  // their text, so they are neither fixed nor parsed again.
  const { pieces, openFence } = useMemo(() => splitMarkdown(typeof children === 'string' ? children : ''), [children])
  return (
    <MarkdownSettingsContext.Provider value={settings}>
      <div className="markdown-body">
        {pieces.map((piece, i) => (
          <MarkdownPiece key={i} text={piece} openCode={streaming && openFence && i === pieces.length - 1} />
        ))}
      </div>
    </MarkdownSettingsContext.Provider>
  )
})
