import { walkLinesOutsideFences } from './codeFence'

// Limits on the structure the parser is handed. The parser and the tree it builds grow with
// nesting and, for some runs of delimiters inside one paragraph, with the square of their count: an
// answer of nested quotes, a long run of backticks or brackets, or one huge paragraph would hold the
// page for seconds and take gigabytes. A piece with such a structure is drawn as plain text. Length
// alone is no such structure: a long list or table is drawn in chunks (markdownChunks). Lines inside
// a fenced code block cost the parser little and do not count.

// Characters of one paragraph: a run of lines with no blank line, list item, heading or table row
// between them.
export const MAX_PARAGRAPH_CHARS = 8_000
// Quote markers and list markers that open containers at the start of one line.
export const MAX_NESTING = 16
// Characters that open or close inline markup (code spans, links, emphasis, raw HTML) in one
// paragraph.
export const MAX_DELIMITERS = 1_500
// Characters of one part of a piece drawn as plain text. The parts are drawn a slice at a time like
// pieces: laying out some 20 KB of plain text at once held the chat for 40-80 ms in the app.
export const PLAIN_PART_CHARS = 2_000
// Characters of a text the placeholder shows while the renderer loads.
export const PAGE_CHARS = 20_000

// One container marker at the start of what is left of a line: a quote, or a bullet or number
// followed by a space or the end.
const CONTAINER = /^[ \t]{0,3}(?:>|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))[ \t]?/

// The containers a line opens, whether one of them is a list item, and what is left after them.
function containers(line: string): { depth: number; item: boolean; rest: string } {
  let depth = 0
  let item = false
  let rest = line
  for (;;) {
    const marker = CONTAINER.exec(rest)
    if (!marker || marker[0].length === 0 || depth > MAX_NESTING) return { depth, item, rest }
    depth++
    if (!marker[0].trimStart().startsWith('>')) item = true
    rest = rest.slice(marker[0].length)
  }
}

function delimiters(line: string): number {
  let count = 0
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i)
    // ` [ ] * _ < ~
    if (c === 96 || c === 91 || c === 93 || c === 42 || c === 95 || c === 60 || c === 126) count++
  }
  return count
}

// Whether one piece holds a structure past a limit and must be drawn without the parser.
export function exceedsBounds(text: string): boolean {
  let size = 0
  let marks = 0
  return walkLinesOutsideFences(text, 0, (line) => {
    const { depth, item, rest } = containers(line)
    if (depth > MAX_NESTING) return true
    // A new block starts a new paragraph; each one is parsed for inline markup on its own.
    if (item || rest.trim() === '' || /^\s{0,3}#/.test(rest) || rest.includes('|')) size = marks = 0
    size += line.length + 1
    marks += delimiters(line)
    return size > MAX_PARAGRAPH_CHARS || marks > MAX_DELIMITERS
  }).stopped
}

// The first `limit` characters of `text`, ended at a line break near the limit when there is one,
// and never between the halves of a surrogate pair. Depends only on the text up to the limit, so a
// growing text keeps the same cut.
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text
  const head = text.slice(0, limit)
  const paragraph = head.lastIndexOf('\n\n')
  if (paragraph >= limit * 0.9) return head.slice(0, paragraph + 1)
  const line = head.lastIndexOf('\n')
  if (line >= limit * 0.9) return head.slice(0, line + 1)
  const last = head.charCodeAt(limit - 1)
  return last >= 0xd800 && last <= 0xdbff ? head.slice(0, -1) : head
}

// `text` in parts of at most `limit` characters, each ended at a line break, or else a space, in
// the second half of the part when there is one, and never between the halves of a surrogate pair.
// A part depends only on the text up to its end, so a growing text keeps its first parts.
export function plainParts(text: string, limit = PLAIN_PART_CHARS): string[] {
  const parts: string[] = []
  let from = 0
  while (text.length - from > limit) {
    const head = text.slice(from, from + limit)
    let end = head.lastIndexOf('\n') + 1
    if (end <= limit / 2) end = head.lastIndexOf(' ') + 1
    if (end <= limit / 2) {
      const last = head.charCodeAt(limit - 1)
      end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit
    }
    parts.push(head.slice(0, end))
    from += end
  }
  parts.push(text.slice(from))
  return parts
}
