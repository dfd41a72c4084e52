import { memo, useContext, useMemo, type ReactNode } from 'react'
import ReactMarkdown, { defaultUrlTransform, type Components } from 'react-markdown'
import remarkBreaks from 'remark-breaks'
import remarkGfm from 'remark-gfm'
import { MarkdownCode } from './MarkdownCode'
import { MarkdownImage } from './MarkdownImage'
import { MarkdownLink } from './MarkdownLink'
import { MarkdownBaseDirContext, MarkdownSettingsContext } from './markdownContext'
import { splitMarkdownBlocks } from './markdownBlocks'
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
const MarkdownPiece = memo(function MarkdownPiece({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components} urlTransform={urlTransform} skipHtml>
      {text}
    </ReactMarkdown>
  )
})

export interface MarkdownProps {
  children: string
  enableInlineCodeOpen?: boolean
}

export const Markdown = memo(function Markdown({ children, enableInlineCodeOpen = false }: MarkdownProps) {
  const baseDir = useContext(MarkdownBaseDirContext)
  const settings = useMemo(() => ({ enableInlineCodeOpen, baseDir }), [enableInlineCodeOpen, baseDir])
  const pieces = useMemo(() => splitMarkdownBlocks(separateUrlFromCjk(padBoldMarkers(typeof children === 'string' ? children : ''))), [children])
  return (
    <MarkdownSettingsContext.Provider value={settings}>
      <div className="markdown-body">
        {pieces.map((piece, i) => (
          <MarkdownPiece key={i} text={piece} />
        ))}
      </div>
    </MarkdownSettingsContext.Provider>
  )
})
