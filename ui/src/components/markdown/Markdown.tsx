import { memo, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { CodeBlock } from './CodeBlock'
import { MarkdownBaseDirContext, MarkdownSettingsContext, StreamingCodeContext, useMarkdownSettings } from './markdownContext'
import { createMarkdownSplitter } from './markdownBlocks'
import { PAGE_CHARS, PLAIN_PART_CHARS, cutText, exceedsBounds, plainParts } from './markdownBounds'
import { FIRST_SLICE_CHARS, afterPaint, firstSliceChars, sliceEnd, sliceTook } from './drawInSlices'
import { drawParsed, drawParsedTogether, warmUpParser } from './parsedPieces'
import { fencedBlock, inlineParagraph } from './parseBypass'
import { padBoldMarkers, separateUrlFromCjk } from '../../lib/text'
import './markdown.css'

warmUpParser()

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
  return drawParsed(text)
}

// A piece past the parser's limits: its text as written, never as markup. A long one is drawn in
// parts, one block each, so that a slice lays out only some of it.
function PlainPiece({ text, part = false }: { text: string; part?: boolean }) {
  return <p className={part ? 'markdown-plain markdown-plain-part' : 'markdown-plain'}>{text}</p>
}

// A piece's drawing without the parser, or the fixed text it goes to the parser with.
function drawWithoutParser(text: string, state: PieceState): { node: ReactNode } | { parse: string } {
  if (state !== 'open-fence' && exceedsBounds(text)) return { node: <PlainPiece text={text} /> }
  const fixed = state === 'open-fence' ? text : separateUrlFromCjk(padBoldMarkers(text))
  if (state === 'open-fence' && OPEN_FENCE.test(fixed)) return { node: <StreamingFence text={fixed} /> }
  const shortcut = state === 'open-fence' ? null : (inlineParagraph(fixed) ?? (state === 'done' ? fencedBlock(fixed) : null))
  return shortcut ? { node: shortcut } : { parse: fixed }
}

function drawPiece(text: string, state: PieceState): ReactNode {
  const drawing = drawWithoutParser(text, state)
  if ('node' in drawing) return drawing.node
  const markdown = drawParsed(drawing.parse)
  return state !== 'done' ? <StreamingCodeContext.Provider value>{markdown}</StreamingCodeContext.Provider> : markdown
}

// Draws the finished pieces that a render shows for the first time all at once, those for the
// parser in as few parses as give the same drawing, and hands each piece its drawing. Remembers
// how far it got, as the splitter does: a stream's new fragments find nothing new to draw here.
function createPieceDrawer() {
  let upTo = 0
  let last = ''
  let drawn = new Map<string, ReactNode>()
  let split = new Map<string, readonly string[] | null>()
  let parts = new Set<string>()
  return {
    // `pieces` with each long piece past the limits in its plain parts. The open fence a stream is
    // still writing stays whole (its lines do not count); it is not remembered as such, since once
    // the stream ends, or is cut, the same piece is drawn as finished and may be past the limits.
    expand(pieces: readonly string[], growingFence: boolean): readonly string[] {
      // Only a piece past PLAIN_PART_CHARS can be cut: a stream of short pieces allocates nothing here.
      const long = (piece: string, i: number) => piece.length > PLAIN_PART_CHARS && !(growingFence && i === pieces.length - 1)
      if (!split.size && !pieces.some(long)) return pieces
      const next = new Map<string, readonly string[] | null>()
      const out: string[] = []
      const nextParts = new Set<string>()
      pieces.forEach((piece, i) => {
        const isLong = long(piece, i)
        let cut = isLong ? split.get(piece) : null
        if (cut === undefined) cut = exceedsBounds(piece) ? plainParts(piece) : null
        if (isLong) next.set(piece, cut)
        if (!cut) out.push(piece)
        else for (const part of cut) {
          out.push(part)
          nextParts.add(part)
        }
      })
      split = next
      parts = nextParts
      return nextParts.size ? out : pieces
    },
    isPart: (text: string) => parts.has(text),
    // `pieces` up to `end` are finished.
    draw(pieces: readonly string[], end: number) {
      if (upTo > pieces.length || (upTo > 0 && pieces[upTo - 1] !== last)) upTo = 0
      if (end <= upTo) return
      const fresh = pieces.slice(upTo, end)
      upTo = end
      last = pieces[end - 1]
      // One piece (what a stream finishes) draws itself, and only if it is drawn again.
      if (fresh.length === 1) return
      const drawings = fresh.map((text) => (parts.has(text) ? { node: <PlainPiece text={text} part /> } : drawWithoutParser(text, 'done')))
      const parsed = drawParsedTogether(drawings.flatMap((d) => ('parse' in d ? [d.parse] : [])))
      let next = 0
      drawn = new Map(fresh.map((text, i) => {
        const d = drawings[i]
        return [text, 'node' in d ? d.node : parsed[next++]]
      }))
    },
    take: (text: string): ReactNode | undefined => drawn.get(text),
    // Once the render is on the page, its pieces hold their own drawings.
    drop() {
      if (drawn.size) drawn = new Map()
    },
  }
}
type PieceDrawer = ReturnType<typeof createPieceDrawer>

const MarkdownPiece = memo(
  function MarkdownPiece({ text, state, drawer }: { text: string; state: PieceState; drawer: PieceDrawer }) {
    if (state === 'done') return drawer.take(text) ?? (drawer.isPart(text) ? <PlainPiece text={text} part /> : drawPiece(text, state))
    return drawPiece(text, state)
  },
  (a, b) => a.text === b.text && a.state === b.state,
)

export interface MarkdownProps {
  children: string
  enableInlineCodeOpen?: boolean
  // The text is still growing (the last text of a streaming message).
  streaming?: boolean
}

// Pieces render in fixed groups, each one element: a new fragment of a long answer compares a few
// groups and the pieces of the last one, and layout walks as few boxes.
const GROUP_SIZE = 24

const sameStrings = (a: readonly string[], b: readonly string[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]))

// `last`: the state of the group's last piece (the others are done).
const MarkdownGroup = memo(
  function MarkdownGroup({ pieces, last, drawer }: { pieces: readonly string[]; last: PieceState; drawer: PieceDrawer }) {
    return (
      <div className="markdown-group">
        {pieces.map((piece, i) => (
          <MarkdownPiece key={i} text={piece} state={i === pieces.length - 1 ? last : 'done'} drawer={drawer} />
        ))}
      </div>
    )
  },
  (a, b) => a.last === b.last && sameStrings(a.pieces, b.pieces),
)

// The pieces up to `end` in groups of GROUP_SIZE. A group whose pieces are those of the last render
// keeps its array: a new fragment makes the last group anew, not every one.
function useGroups(pieces: readonly string[], end: number): readonly (readonly string[])[] {
  const last = useRef<readonly (readonly string[])[]>([])
  const groups: (readonly string[])[] = []
  for (let i = 0, g = 0; i < end; i += GROUP_SIZE, g++) {
    const to = Math.min(i + GROUP_SIZE, end)
    const before = last.current[g]
    groups.push(before && before.length === to - i && before.every((piece, k) => piece === pieces[i + k]) ? before : pieces.slice(i, to))
  }
  last.current = groups
  return groups
}

// Only a text past its pages looks up a translation: a hook fewer for every streamed frame.
function ShowMore({ count, onClick }: { count: number; onClick: () => void }) {
  const { t } = useTranslation()
  return (
    <button type="button" className="markdown-more mt-2 text-xs text-primary underline" onClick={onClick}>
      {t('messages.showMoreText', { count })}
    </button>
  )
}

export const Markdown = memo(function Markdown({ children, enableInlineCodeOpen = false, streaming = false }: MarkdownProps) {
  const baseDir = useContext(MarkdownBaseDirContext)
  const settings = useMemo(() => ({ enableInlineCodeOpen, baseDir }), [enableInlineCodeOpen, baseDir])
  // Cut first and fix each piece: the text fixes never cross a blank line, and finished pieces keep
  // their text, so they are neither fixed nor parsed again. The splitter resumes from its last cut.
  const [splitter] = useState(createMarkdownSplitter)
  // A very long text is drawn in pages; the rest waits for "show more".
  const [pages, setPages] = useState(1)
  const text = typeof children === 'string' ? children : ''
  const shown = cutText(text, pages * PAGE_CHARS)
  const cut = shown.length < text.length
  const split = splitter.split(shown)
  const { openFence, fenceOpensPiece } = split
  const [drawer] = useState(createPieceDrawer)
  const pieces = drawer.expand(split.pieces, streaming && !cut && openFence)
  // A long text is drawn a slice of pieces per frame, so that no one task holds the page; a text
  // that fits one slice, and what a stream adds once all is drawn, show at once.
  const [progress, setProgress] = useState(() => ({ drawn: shown.length <= FIRST_SLICE_CHARS ? Infinity : 0, chars: firstSliceChars() }))
  const sliceChars = useRef(progress.chars)
  const body = useRef<HTMLDivElement>(null)
  const end = progress.drawn >= pieces.length ? pieces.length : sliceEnd(pieces, progress.drawn, progress.chars)
  const drawing = progress.drawn !== Infinity
  useEffect(() => {
    if (progress.drawn === Infinity) return
    return afterPaint(() => {
      const started = performance.now()
      flushSync(() => setProgress({ drawn: end >= pieces.length ? Infinity : end, chars: sliceChars.current }))
      // A slice counts its layout: in the app the style and layout of a slice of parsed pieces
      // took about as long as drawing it, in the same block, and plain text costs the parser
      // nothing and the layout much.
      void body.current?.offsetHeight
      sliceChars.current = sliceTook(sliceChars.current, performance.now() - started)
    })
  }, [progress.drawn, end, pieces.length])
  const tail: PieceState = !streaming || cut || !openFence || end < pieces.length ? 'done' : fenceOpensPiece ? 'open-fence' : 'open-code'
  // The last piece of a stream is still growing, whatever its state.
  drawer.draw(pieces, streaming && !cut && end === pieces.length ? end - 1 : end)
  useEffect(() => drawer.drop())
  const groups = useGroups(pieces, end)
  const showMore = () => {
    setPages((n) => n + 1)
    setProgress({ drawn: pieces.length, chars: sliceChars.current })
  }
  return (
    <MarkdownSettingsContext.Provider value={settings}>
      <div ref={body} className="markdown-body" data-drawing={drawing ? '' : undefined}>
        {groups.map((group, i) => (
          <MarkdownGroup key={i} pieces={group} last={i === groups.length - 1 ? tail : 'done'} drawer={drawer} />
        ))}
        {cut && <ShowMore count={text.length - shown.length} onClick={showMore} />}
      </div>
    </MarkdownSettingsContext.Provider>
  )
})
