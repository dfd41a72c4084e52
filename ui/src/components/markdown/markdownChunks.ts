import { closesFence, opensFence } from './codeFence'

// Cuts a long piece into chunks the parser draws as it draws the whole: at the start of a top-level
// list item or of a table row, and only where the lines before tell for sure what that line is.
// The parser's time grows with its text, and one piece is drawn in one task: a list of a few
// hundred items held the page for a second. Each chunk says how it joins its neighbours (`ctx`): a
// list chunk continues the numbering and sits flush against the next; a chunk of table rows is
// parsed under the table's header, which is then dropped from its drawing.

// Characters of a chunk before it is cut at the next item or row.
export const CHUNK_CHARS = 2_000

export interface Chunk {
  text: string
  // '' for a chunk that joins nothing, else `joinCtx` below.
  ctx: string
}

export interface JoinCtx {
  kind: 'list' | 'rows'
  // Joins the chunk before / after.
  top: boolean
  bottom: boolean
  // The number of its first item, for a numbered list continued from the chunk before.
  start: number | null
  // A table's header and delimiter rows, for its rows continued from the chunk before.
  head: string
}

export function joinCtx(ctx: string): JoinCtx | null {
  if (ctx === '' || ctx === 'plain') return null
  const [kind, joins, start, ...head] = ctx.split('\n')
  return {
    kind: kind === 'rows' ? 'rows' : 'list',
    top: joins.includes('t'),
    bottom: joins.includes('b'),
    start: start ? Number(start) : null,
    head: head.join('\n'),
  }
}

const encode = (c: JoinCtx) => [c.kind, `${c.top ? 't' : ''}${c.bottom ? 'b' : ''}`, c.start ?? '', c.head].join('\n')

// A list item marker at the start of a line: its indent, marker and what follows.
const ITEM = /^( {0,3})([-*+]|(\d{1,9})([.)]))([ \t]+|$)/
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m
const DELIMITER_ROW = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/
// Lines that start a block other than a paragraph or a table row.
const BLOCK_START = /^ {0,3}(?:[>#<]|[-*+](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/

const indentOf = (line: string) => {
  let cols = 0
  for (const c of line) {
    if (c === ' ') cols++
    else if (c === '\t') cols += 4 - (cols % 4)
    else break
  }
  return cols
}

// The cells of a table row, counted as the table extension counts them.
function cells(line: string): number {
  let row = line.trim()
  if (row.startsWith('|')) row = row.slice(1)
  if (row.endsWith('|') && !row.endsWith('\\|')) row = row.slice(0, -1)
  let count = 1
  for (let i = 0; i < row.length; i++) {
    if (row[i] === '\\') i++
    else if (row[i] === '|') count++
  }
  return count
}

interface List {
  marker: string
  // The indent of the item's content: a line indented less is no longer in the item.
  offset: number
  start: number
  items: number
}

function openItem(match: RegExpExecArray): { marker: string; offset: number; number: number } {
  const [whole, indent, marker, number, delimiter, space] = match
  // Content indented five or more is indented code: the content starts one space after the marker.
  const offset = space.length > 4 || space === '' ? indent.length + marker.length + 1 : whole.length
  return { marker: delimiter ?? marker, offset, number: number ? Number(number) : 1 }
}

/** `text` in chunks (one when it cannot be cut or needs no cut). */
export function chunkPiece(text: string, limit = CHUNK_CHARS): Chunk[] {
  if (text.length <= limit || DEFINITION.test(text)) return [{ text, ctx: '' }]
  const chunks: { from: number; join: JoinCtx | null }[] = [{ from: 0, join: null }]
  // What the line being read is in: a list, a table, nothing the lines before leave open, or an
  // unknown (a lazy line, raw HTML, a fence): no cut until a blank line ends it.
  let state: 'none' | 'list' | 'table' | 'unknown' = 'none'
  let list: List | null = null
  let head = ''
  let headerLine = ''
  let headerAtBoundary = false
  // The line before was blank, or no paragraph can go on past it.
  let boundary = true
  let paragraphLine = false
  let fence: string | null = null
  let html = false
  const cutAt = (pos: number, join: JoinCtx | null) => {
    const last = chunks[chunks.length - 1]
    if (pos - last.from < limit) return
    // The chunk before ends in the same list or table (a chunk that began in another joins it at
    // its top only).
    if (join && last.join === null) last.join = { ...join, top: false, bottom: true, start: null, head: '' }
    else if (join && last.join?.kind === join.kind) last.join.bottom = true
    chunks.push({ from: pos, join })
  }
  let pos = 0
  while (pos < text.length) {
    const end = text.indexOf('\n', pos)
    const lineEnd = end < 0 ? text.length : end
    const line = text.slice(pos, lineEnd).replace(/\r$/, '')
    const next = end < 0 ? text.length : end + 1
    if (fence !== null) {
      if (closesFence(line, fence)) {
        fence = null
        if (state === 'none') boundary = true
      }
      pos = next
      continue
    }
    const blank = line.trim() === ''
    if (html) {
      if (blank) {
        html = false
        boundary = true
        paragraphLine = false
      }
      pos = next
      continue
    }
    if (blank) {
      if (state === 'table') state = 'none'
      boundary = true
      paragraphLine = false
      pos = next
      continue
    }
    const indent = indentOf(line)
    // A line in the item: nothing changes at the top level.
    if (state === 'list' && list && indent >= list.offset) {
      boundary = false
      pos = next
      continue
    }
    const item = THEMATIC_BREAK.test(line) ? null : ITEM.exec(line)
    if (state === 'list' && list) {
      if (item) {
        const opened = openItem(item)
        if (opened.marker === list.marker) {
          list.items++
          list.offset = opened.offset
          cutAt(pos, { kind: 'list', top: true, bottom: false, start: /\d/.test(item[2]) ? list.start + list.items - 1 : null, head: '' })
          boundary = false
          pos = next
          continue
        }
        // Another kind of marker starts another list.
        state = 'none'
        boundary = true
      } else if (boundary) {
        state = 'none'
      } else {
        // A lazy line of the item, or a block that ends the list: unknown here.
        state = 'unknown'
        pos = next
        continue
      }
    } else if (state === 'table') {
      if (indent < 4 && !BLOCK_START.test(line) && opensFence(line) === null) {
        cutAt(pos, { kind: 'rows', top: true, bottom: false, start: null, head })
        pos = next
        continue
      }
      state = 'none'
      boundary = true
    } else if (state === 'unknown') {
      if (!boundary || indent >= 4 || item) {
        boundary = false
        pos = next
        continue
      }
      state = 'none'
    }
    // Nothing is open at the top level: a list or a table may start here.
    if (item) {
      const opened = openItem(item)
      const content = item[0].length < line.length
      // A list may interrupt a paragraph: bullets, or numbers starting at 1, with content.
      if (boundary || !paragraphLine || (content && (!/\d/.test(item[2]) || opened.number === 1))) {
        cutAt(pos, null)
        state = 'list'
        list = { marker: opened.marker, offset: opened.offset, start: opened.number, items: 1 }
      } else {
        state = 'unknown'
      }
      boundary = false
      paragraphLine = false
      pos = next
      continue
    }
    const open = opensFence(line)
    if (open !== null && indent < 4) {
      fence = open
      paragraphLine = false
      boundary = false
      pos = next
      continue
    }
    if (indent < 4 && line.trimStart().startsWith('<')) {
      // Raw HTML runs to a blank line; some kinds run on past blank lines to their own end marker:
      // never cut after those.
      if (/^\s*<(?:pre|script|style|textarea|!|\?)/i.test(line)) return [{ text, ctx: '' }]
      html = true
      pos = next
      continue
    }
    if (DELIMITER_ROW.test(line) && line.includes('|') && paragraphLine && headerAtBoundary && cells(line) === cells(headerLine)) {
      state = 'table'
      head = `${headerLine}\n${line}\n`
      paragraphLine = false
      boundary = false
      pos = next
      continue
    }
    const heading: boolean = /^ {0,3}#{1,6}(?:[ \t]|$)/.test(line) || (THEMATIC_BREAK.test(line) && !paragraphLine)
    headerAtBoundary = boundary && !paragraphLine
    headerLine = line
    // An indented line after a paragraph line goes on with the paragraph; after a boundary it is code.
    paragraphLine = heading ? false : indent < 4 || (!boundary && paragraphLine)
    boundary = heading
    pos = next
  }
  if (chunks.length === 1) return [{ text, ctx: '' }]
  return chunks.map((chunk, i) => ({
    text: text.slice(chunk.from, i + 1 < chunks.length ? chunks[i + 1].from : text.length),
    ctx: chunk.join ? encode(chunk.join) : '',
  }))
}
