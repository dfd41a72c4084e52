import { memo, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { useTranslation } from 'react-i18next'
import ReactMarkdown, { defaultUrlTransform, type Components } from 'react-markdown'
import remarkBreaks from 'remark-breaks'
import remarkGfm from 'remark-gfm'
import { CodeBlock } from './CodeBlock'
import { MarkdownCode } from './MarkdownCode'
import { MarkdownImage } from './MarkdownImage'
import { MarkdownLink } from './MarkdownLink'
import { MarkdownBaseDirContext, MarkdownSettingsContext, StreamingCodeContext, useMarkdownSettings } from './markdownContext'
import { createMarkdownSplitter } from './markdownBlocks'
import { PAGE_CHARS, cutText, exceedsBounds } from './markdownBounds'
import { FIRST_SLICE_CHARS, afterPaint, nextSliceChars, sliceEnd } from './drawInSlices'
import { rehypeEndLinksAtZwsp } from './rehypeEndLinksAtZwsp'
import { remarkHtmlAsText } from './remarkHtmlAsText'
import { fencedBlock, inlineParagraph } from './parseBypass'
import { padBoldMarkers, separateUrlFromCjk } from '../../lib/text'
import { rehypePathLinks } from '../../lib/paths'
import './markdown.css'

const remarkPlugins = [remarkGfm, remarkBreaks, remarkHtmlAsText]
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

// A code block still being written as the whole last piece: shown as plain text without a parse.
const OPEN_FENCE = /^(`{3,}|~{3,})([^\n]*)\n?/

function StreamingFence({ text }: { text: string }) {
  const { enableInlineCodeOpen } = useMarkdownSettings()
  const open = OPEN_FENCE.exec(text)
  const language = /^\w[\w+-]*/.exec((open?.[2] ?? '').trim())?.[0]
  return (
    <StreamingCodeContext.Provider value>
      <CodeBlock code={text.slice(open?.[0].length ?? 0).replace(/\n$/, '')} language={language} enableInlineCodeOpen={enableInlineCodeOpen} />
    </StreamingCodeContext.Provider>
  )
}

// One finished piece parses once; only the growing last piece of a streamed answer parses again.
// A code block still being written shows as plain text and is highlighted once it is closed.
type PieceState = 'done' | 'open-code' | 'open-fence'

// The parser's drawing of one piece (its text already fixed).
export function ParsedMarkdown({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components} urlTransform={urlTransform} skipHtml>
      {text}
    </ReactMarkdown>
  )
}

// A piece past the parser's limits: its text as written, never as markup.
function PlainPiece({ text }: { text: string }) {
  return <p className="markdown-plain">{text}</p>
}

const MarkdownPiece = memo(function MarkdownPiece({ text, state }: { text: string; state: PieceState }) {
  const plain = useMemo(() => state !== 'open-fence' && exceedsBounds(text), [text, state])
  if (plain) return <PlainPiece text={text} />
  return <BoundedPiece text={text} state={state} />
})

function BoundedPiece({ text, state }: { text: string; state: PieceState }) {
  const fixed = useMemo(() => (state === 'open-fence' ? text : separateUrlFromCjk(padBoldMarkers(text))), [text, state])
  const shortcut = useMemo(() => (state === 'open-fence' ? null : (inlineParagraph(fixed) ?? (state === 'done' ? fencedBlock(fixed) : null))), [fixed, state])
  if (state === 'open-fence' && OPEN_FENCE.test(fixed)) return <StreamingFence text={fixed} />
  if (shortcut) return shortcut
  const markdown = <ParsedMarkdown text={fixed} />
  return state !== 'done' ? <StreamingCodeContext.Provider value>{markdown}</StreamingCodeContext.Provider> : markdown
}

export interface MarkdownProps {
  children: string
  enableInlineCodeOpen?: boolean
  // The text is still growing (the last text of a streaming message).
  streaming?: boolean
}

// Pieces render in fixed groups, each one element: a new fragment of a long answer compares a few
// groups and the pieces of the last one, and layout walks as few boxes.
const GROUP_SIZE = 24

const sameStrings = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i])

// `last`: the state of the group's last piece (the others are done).
const MarkdownGroup = memo(
  function MarkdownGroup({ pieces, last }: { pieces: readonly string[]; last: PieceState }) {
    return (
      <div className="markdown-group">
        {pieces.map((piece, i) => (
          <MarkdownPiece key={i} text={piece} state={i === pieces.length - 1 ? last : 'done'} />
        ))}
      </div>
    )
  },
  (a, b) => a.last === b.last && sameStrings(a.pieces, b.pieces),
)

export const Markdown = memo(function Markdown({ children, enableInlineCodeOpen = false, streaming = false }: MarkdownProps) {
  const baseDir = useContext(MarkdownBaseDirContext)
  const settings = useMemo(() => ({ enableInlineCodeOpen, baseDir }), [enableInlineCodeOpen, baseDir])
  // Cut first and fix each piece: the text fixes never cross a blank line, and finished pieces keep
  // their text, so they are neither fixed nor parsed again. The splitter resumes from its last cut.
  const [splitter] = useState(createMarkdownSplitter)
  // A very long text is drawn in pages; the rest waits for "show more".
  const [pages, setPages] = useState(1)
  const { t } = useTranslation()
  const text = typeof children === 'string' ? children : ''
  const shown = cutText(text, pages * PAGE_CHARS)
  const cut = shown.length < text.length
  const { pieces, openFence, fenceOpensPiece } = splitter.split(shown)
  // A long text is drawn a slice of pieces per frame, so that no one task holds the page; a text
  // that fits one slice, and what a stream adds once all is drawn, show at once.
  const [progress, setProgress] = useState(() => ({ drawn: shown.length <= FIRST_SLICE_CHARS ? Infinity : 0, chars: FIRST_SLICE_CHARS }))
  const sliceChars = useRef(FIRST_SLICE_CHARS)
  const end = progress.drawn >= pieces.length ? pieces.length : sliceEnd(pieces, progress.drawn, progress.chars)
  const drawing = progress.drawn !== Infinity
  useEffect(() => {
    if (progress.drawn === Infinity) return
    return afterPaint(() => {
      const started = performance.now()
      flushSync(() => setProgress({ drawn: end >= pieces.length ? Infinity : end, chars: sliceChars.current }))
      sliceChars.current = nextSliceChars(sliceChars.current, performance.now() - started)
    })
  }, [progress.drawn, end, pieces.length])
  const tail: PieceState = !streaming || cut || !openFence || end < pieces.length ? 'done' : fenceOpensPiece ? 'open-fence' : 'open-code'
  const groups: string[][] = []
  for (let i = 0; i < end; i += GROUP_SIZE) groups.push(pieces.slice(i, Math.min(i + GROUP_SIZE, end)))
  const showMore = () => {
    setPages((n) => n + 1)
    setProgress({ drawn: pieces.length, chars: sliceChars.current })
  }
  return (
    <MarkdownSettingsContext.Provider value={settings}>
      <div className="markdown-body" data-drawing={drawing ? '' : undefined}>
        {groups.map((group, i) => (
          <MarkdownGroup key={i} pieces={group} last={i === groups.length - 1 ? tail : 'done'} />
        ))}
        {cut && (
          <button type="button" className="markdown-more mt-2 text-xs text-primary underline" onClick={showMore}>
            {t('messages.showMoreText', { count: text.length - shown.length })}
          </button>
        )}
      </div>
    </MarkdownSettingsContext.Provider>
  )
})
