import { memo, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react'
import { flushSync } from 'react-dom'
import { CodeBlock } from './CodeBlock'
import { MarkdownBaseDirContext, MarkdownSettingsContext, StreamingCodeContext, useMarkdownSettings } from './markdownContext'
import { createMarkdownSplitter } from './markdownBlocks'
import { PLAIN_PART_CHARS, exceedsBounds, plainParts } from './markdownBounds'
import { chunkPiece, joinCtx, type Chunk } from './markdownChunks'
import { FIRST_SLICE_CHARS, afterPaint, firstSliceChars, sliceEnd, sliceTook } from './drawInSlices'
import { drawJoined, drawParsed, drawParsedTogether, warmUpParser } from './parsedPieces'
import { fencedBlock, inlineParagraph } from './parseBypass'
import { whenNearViewport } from './nearViewport'
import { createStore } from '../../lib/store'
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

// What a piece is besides its text: '' for a whole piece, PLAIN for a part of one past the
// limits, else how a chunk of a long list or table joins its neighbours (markdownChunks).
const PLAIN = 'plain'

// A piece's drawing without the parser, or the fixed text it goes to the parser with.
function drawWithoutParser(text: string, state: PieceState, ctx: string): { node: ReactNode } | { parse: string } {
  if (ctx === PLAIN) return { node: <PlainPiece text={text} part /> }
  const join = joinCtx(ctx)
  if (join && state !== 'open-fence') return { node: drawJoined(separateUrlFromCjk(padBoldMarkers(text)), join) }
  if (state !== 'open-fence' && exceedsBounds(text)) return { node: <PlainPiece text={text} /> }
  const fixed = state === 'open-fence' ? text : separateUrlFromCjk(padBoldMarkers(text))
  if (state === 'open-fence' && OPEN_FENCE.test(fixed)) return { node: <StreamingFence text={fixed} /> }
  const shortcut = state === 'open-fence' ? null : (inlineParagraph(fixed) ?? (state === 'done' ? fencedBlock(fixed) : null))
  return shortcut ? { node: shortcut } : { parse: fixed }
}

function drawPiece(text: string, state: PieceState, ctx: string): ReactNode {
  const drawing = drawWithoutParser(text, state, ctx)
  const markdown = 'node' in drawing ? drawing.node : drawParsed(drawing.parse)
  return state !== 'done' && !('node' in drawing && ctx === PLAIN) ? <StreamingCodeContext.Provider value>{markdown}</StreamingCodeContext.Provider> : markdown
}

const drawnKey = (text: string, ctx: string) => (ctx ? `${ctx}\u0000${text}` : text)

interface Expanded {
  pieces: readonly string[]
  ctxs: readonly string[]
}
const NO_CTX: readonly string[] = []

// Draws the finished pieces that a render shows for the first time all at once, those for the
// parser in as few parses as give the same drawing, and hands each piece its drawing. Remembers
// how far it got, as the splitter does: a stream's new fragments find nothing new to draw here.
function createPieceDrawer() {
  let upTo = 0
  let last = ''
  let drawn = new Map<string, ReactNode>()
  let split = new Map<string, Chunk[] | null>()
  const wholeOnPage = createStore(false)
  function expandPieces(pieces: readonly string[], growingFence: boolean, streaming: boolean): Expanded {
    // Only a piece past PLAIN_PART_CHARS can be cut: a stream of short pieces allocates nothing here.
    const long = (piece: string, i: number) => piece.length > PLAIN_PART_CHARS && !(growingFence && i === pieces.length - 1)
    if (!split.size && !pieces.some(long)) return { pieces, ctxs: NO_CTX }
    const next = new Map<string, Chunk[] | null>()
    const out: string[] = []
    const ctxs: string[] = []
    let cutAny = false
    pieces.forEach((piece, i) => {
      const isLong = long(piece, i)
      let cut = isLong ? split.get(piece) : null
      if (cut === undefined) {
        if (exceedsBounds(piece)) cut = plainParts(piece).map((text) => ({ text, ctx: PLAIN }))
        else {
          const chunks = chunkPiece(piece)
          cut = chunks.length > 1 ? chunks : null
        }
      }
      // The growing last piece of a stream is cut afresh each time.
      if (isLong && !(streaming && i === pieces.length - 1)) next.set(piece, cut)
      if (!cut) {
        out.push(piece)
        ctxs.push('')
      } else {
        cutAny = true
        for (const chunk of cut) {
          out.push(chunk.text)
          ctxs.push(chunk.ctx)
        }
      }
    })
    split = next
    return cutAny ? { pieces: out, ctxs } : { pieces, ctxs: NO_CTX }
  }
  // The last expansion: a slice of a long text drawn finds the same pieces and walks none of them.
  let lastIn: { pieces: readonly string[]; growingFence: boolean; streaming: boolean; out: Expanded } | null = null
  return {
    // `pieces` with each long piece in parts: past the limits, in its plain parts; else in chunks
    // at list items and table rows. The open fence a stream is still writing stays whole (its
    // lines do not count); it is not remembered as such, since once the stream ends the same piece
    // is drawn as finished and may be past the limits.
    expand(pieces: readonly string[], growingFence: boolean, streaming: boolean): Expanded {
      if (lastIn && lastIn.pieces === pieces && lastIn.growingFence === growingFence && lastIn.streaming === streaming) return lastIn.out
      const out = expandPieces(pieces, growingFence, streaming)
      lastIn = { pieces, growingFence, streaming, out }
      return out
    },
    // `pieces` up to `end` are finished.
    draw({ pieces, ctxs }: Expanded, end: number) {
      if (upTo > pieces.length || (upTo > 0 && pieces[upTo - 1] !== last)) upTo = 0
      if (end <= upTo) return
      const from = upTo
      upTo = end
      last = pieces[end - 1]
      // One piece (what a stream finishes) draws itself, and only if it is drawn again.
      if (end - from === 1) return
      const drawings = pieces.slice(from, end).map((text, i) => drawWithoutParser(text, 'done', ctxs[from + i] ?? ''))
      const parsed = drawParsedTogether(drawings.flatMap((d) => ('parse' in d ? [d.parse] : [])))
      let next = 0
      drawn = new Map(drawings.map((d, i) => [drawnKey(pieces[from + i], ctxs[from + i] ?? ''), 'node' in d ? d.node : parsed[next++]]))
    },
    take: (text: string, ctx: string): ReactNode | undefined => drawn.get(drawnKey(text, ctx)),
    // Once the render is on the page, its pieces hold their own drawings.
    drop() {
      if (drawn.size) drawn = new Map()
    },
    // Runs `then` once the whole text is on the page (at once if it is); returns its cancel.
    whenAllDrawn(then: () => void): () => void {
      if (wholeOnPage.getState()) {
        then()
        return () => {}
      }
      const stop = wholeOnPage.subscribe((whole) => {
        if (!whole) return
        stop()
        then()
      })
      return stop
    },
    allDrawn() {
      wholeOnPage.setState(true)
    },
  }
}
type PieceDrawer = ReturnType<typeof createPieceDrawer>

const MarkdownPiece = memo(
  function MarkdownPiece({ text, state, ctx, drawer }: { text: string; state: PieceState; ctx: string; drawer: PieceDrawer }) {
    if (state === 'done') return drawer.take(text, ctx) ?? drawPiece(text, state, ctx)
    return drawPiece(text, state, ctx)
  },
  (a, b) => a.text === b.text && a.state === b.state && a.ctx === b.ctx,
)

// Characters of a finished text past which its pieces are drawn as Markdown only once they come
// near the viewport, and until then stand as their text: drawing a 1 MB answer whole took over a
// minute and most of a gigabyte in the app, as the engine's layout of each slice grew with the page.
export const NEAR_ONLY_CHARS = 400_000

// The box that scrolls `el`: one that clips sideways only computes as scrolling both ways too.
function scrollParent(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p)
    if ((overflowY === 'auto' || overflowY === 'scroll') && p.scrollHeight > p.clientHeight) return p
  }
  return document.scrollingElement
}

// While `wait`, a group of such a text stands as its text until it comes near the viewport; then
// it is drawn, once. Groups are watched only once all the text is on the page: while it is added a
// slice at a time, a list that follows its end has each new slice in view. A group that starts
// above the top of what is seen keeps what is seen in place as its height changes (the engine does
// not anchor scrolling by itself).
function useNearViewport(box: RefObject<HTMLDivElement | null>, wait: boolean, drawer: PieceDrawer): boolean {
  const [near, setNear] = useState(!wait)
  const kept = useRef<{ bottom: number; scroller: Element } | null>(null)
  useEffect(() => {
    const el = box.current
    if (near || !el) return
    let stop = () => {}
    const stopWaiting = drawer.whenAllDrawn(() => {
      stop = whenNearViewport(el, () => {
        const scroller = scrollParent(el)
        const { top, bottom } = el.getBoundingClientRect()
        // The chat's list keeps its place itself when a message that starts above its top changes size.
        if (scroller && !scroller.hasAttribute('data-virtuoso-scroller') && top < scroller.getBoundingClientRect().top) {
          kept.current = { bottom, scroller }
        }
        setNear(true)
      })
    })
    return () => {
      stopWaiting()
      stop()
    }
  }, [box, near, drawer])
  useLayoutEffect(() => {
    const was = kept.current
    if (!near || !was || !box.current) return
    kept.current = null
    // By how far its end moved: a list held at its end has moved it back itself.
    const moved = box.current.getBoundingClientRect().bottom - was.bottom
    if (moved) was.scroller.scrollTop += moved
  }, [box, near])
  return near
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

const sameStrings = (a: readonly string[], b: readonly string[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]))

interface Group {
  pieces: readonly string[]
  ctxs: readonly string[]
}

// `last`: the state of the group's last piece (the others are done).
// `wait`: the group waits until it comes near the viewport (useNearViewport).
const MarkdownGroup = memo(
  function MarkdownGroup({ group, last, drawer, wait }: { group: Group; last: PieceState; drawer: PieceDrawer; wait: boolean }) {
    const { pieces, ctxs } = group
    const box = useRef<HTMLDivElement>(null)
    const near = useNearViewport(box, wait, drawer)
    return (
      <div ref={box} className="markdown-group">
        {near ? (
          pieces.map((piece, i) => <MarkdownPiece key={i} text={piece} state={i === pieces.length - 1 ? last : 'done'} ctx={ctxs[i] ?? ''} drawer={drawer} />)
        ) : (
          <div className="markdown-waiting">{pieces.join('')}</div>
        )}
      </div>
    )
  },
  (a, b) =>
    a.last === b.last && a.wait === b.wait && (a.group === b.group || (sameStrings(a.group.pieces, b.group.pieces) && sameStrings(a.group.ctxs, b.group.ctxs))),
)

// The pieces up to `end` in groups of GROUP_SIZE. A group whose pieces are those of the last render
// keeps its arrays: a new fragment makes the last group anew, not every one.
function useGroups(expanded: Expanded, end: number): readonly Group[] {
  const { pieces, ctxs } = expanded
  const last = useRef<readonly Group[]>([])
  const lastOf = useRef<{ expanded: Expanded; end: number } | null>(null)
  // The same pieces drawn further (the next slice): the full groups before the last end stay as they were.
  const kept = lastOf.current?.expanded === expanded && end >= lastOf.current.end ? Math.floor(lastOf.current.end / GROUP_SIZE) : 0
  lastOf.current = { expanded, end }
  const groups: Group[] = last.current.slice(0, kept)
  for (let g = kept, i = kept * GROUP_SIZE; i < end; i += GROUP_SIZE, g++) {
    const to = Math.min(i + GROUP_SIZE, end)
    const before = last.current[g]
    const same =
      before &&
      before.pieces.length === to - i &&
      before.pieces.every((piece, k) => piece === pieces[i + k]) &&
      before.ctxs.every((ctx, k) => ctx === (ctxs[i + k] ?? ''))
    groups.push(same ? before : { pieces: pieces.slice(i, to), ctxs: ctxs === NO_CTX ? NO_CTX : ctxs.slice(i, to) })
  }
  last.current = groups
  return groups
}

export const Markdown = memo(function Markdown({ children, enableInlineCodeOpen = false, streaming = false }: MarkdownProps) {
  const baseDir = useContext(MarkdownBaseDirContext)
  const settings = useMemo(() => ({ enableInlineCodeOpen, baseDir }), [enableInlineCodeOpen, baseDir])
  // Cut first and fix each piece: the text fixes never cross a blank line, and finished pieces keep
  // their text, so they are neither fixed nor parsed again. The splitter resumes from its last cut.
  const [splitter] = useState(createMarkdownSplitter)
  const text = typeof children === 'string' ? children : ''
  const split = splitter.split(text)
  const { openFence, fenceOpensPiece } = split
  const [drawer] = useState(createPieceDrawer)
  const expanded = drawer.expand(split.pieces, streaming && openFence, streaming)
  const { pieces } = expanded
  // A long text is drawn whole, a slice of pieces per frame, so that no one task holds the page; a
  // text that fits one slice (a single piece does, whatever its size), and what a stream adds once
  // all is drawn, show at once: a finished answer the list mounts costs no task and layout more.
  const [progress, setProgress] = useState(() => {
    const chars = firstSliceChars()
    return { drawn: text.length <= FIRST_SLICE_CHARS || sliceEnd(pieces, 0, chars) >= pieces.length ? Infinity : 0, chars }
  })
  const [nearOnly] = useState(() => !streaming && text.length > NEAR_ONLY_CHARS)
  const sliceChars = useRef(progress.chars)
  const body = useRef<HTMLDivElement>(null)
  const end = progress.drawn >= pieces.length ? pieces.length : sliceEnd(pieces, progress.drawn, progress.chars)
  // The first slice of such a text is drawn at once, as any, and its first group with it.
  const [firstEnd] = useState(end)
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
  const tail: PieceState = !streaming || !openFence || end < pieces.length ? 'done' : fenceOpensPiece ? 'open-fence' : 'open-code'
  // The last piece of a stream is still growing, whatever its state.
  // (Pieces drawn near the viewport only are drawn one by one as they come near.)
  drawer.draw(expanded, nearOnly ? Math.min(end, firstEnd) : streaming && end === pieces.length ? end - 1 : end)
  useEffect(() => drawer.drop())
  useEffect(() => {
    if (!drawing) drawer.allDrawn()
  }, [drawer, drawing])
  const groups = useGroups(expanded, end)
  return (
    <MarkdownSettingsContext.Provider value={settings}>
      <div ref={body} className="markdown-body" data-drawing={drawing ? '' : undefined}>
        {groups.map((group, i) => (
          <MarkdownGroup key={i} group={group} last={i === groups.length - 1 ? tail : 'done'} drawer={drawer} wait={nearOnly && i > 0} />
        ))}
      </div>
    </MarkdownSettingsContext.Provider>
  )
})
