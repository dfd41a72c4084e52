import { closesFence, opensFence } from './codeFence'

// Cuts Markdown into top-level pieces at blank lines outside fenced code, so that a growing answer
// re-parses only its last piece. A blank line followed by an indented line (a list item's next
// paragraph, indented code) does not cut, nor does one followed by a list item in a piece that holds
// a list (a list goes on past blank lines); text with link or footnote definitions is never cut,
// since a definition must stay in the same parse as its references.
// One line only: a line before the last piece is complete, so it never has to be looked at again.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m
const LIST_ITEM = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/

export interface MarkdownSplit {
  pieces: string[]
  // The text ends inside a fenced code block that has not been closed yet.
  openFence: boolean
  // ... and that block is all of the last piece.
  fenceOpensPiece: boolean
}

export function splitMarkdownBlocks(text: string): string[] {
  return splitMarkdown(text).pieces
}

export function splitMarkdown(text: string): MarkdownSplit {
  return createMarkdownSplitter().split(text)
}

// A substring refers to the string it was cut from: a finished piece cut from a streamed answer
// would keep that moment's whole text alive, a copy per piece. Finished pieces are copied out (the
// concatenation is flattened into a string of the piece's own length).
const detached = (piece: string) => (' ' + piece).slice(1)

// Scans `text` from `from`, a piece start (outside any fence, after no blank line), and pushes the
// pieces it finds onto `pieces`. Returns the start of the last piece and whether a fence is open.
function scan(text: string, from: number, pieces: string[]): { lastStart: number; openFence: boolean; fenceOpensPiece: boolean } {
  let fence: string | null = null
  let fenceStart = -1
  let pieceStart = from
  let sawBlank = false
  let hasList = false
  let pos = from
  while (pos <= text.length) {
    const end = text.indexOf('\n', pos)
    const lineEnd = end < 0 ? text.length : end
    const line = text.slice(pos, lineEnd)
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null
    } else if (line.trim() === '') {
      sawBlank = true
    } else {
      const item = LIST_ITEM.test(line)
      if (sawBlank && pos > pieceStart && !/^[ \t]/.test(line) && !(item && hasList)) {
        pieces.push(detached(text.slice(pieceStart, pos)))
        pieceStart = pos
        hasList = false
      }
      if (item) hasList = true
      sawBlank = false
      const open = opensFence(line)
      if (open !== null) {
        fence = open
        fenceStart = pos
      }
    }
    if (end < 0) break
    pos = end + 1
  }
  pieces.push(text.slice(pieceStart))
  return { lastStart: pieceStart, openFence: fence !== null, fenceOpensPiece: fence !== null && fenceStart === pieceStart }
}

// Remembers its last cut: a text that extends the previous one is scanned from its last piece on,
// so a streamed answer costs the same per fragment at its end as at its start. Finished pieces keep
// their string, so a renderer keyed by position can skip them.
export function createMarkdownSplitter() {
  let previous: { text: string; pieces: string[]; lastStart: number; whole: boolean; result: MarkdownSplit } | null = null
  return {
    split(text: string): MarkdownSplit {
      if (previous && previous.text === text) return previous.result
      if (text.length === 0) {
        previous = null
        return { pieces: [], openFence: false, fenceOpensPiece: false }
      }
      // Comparing a slice is a plain memory compare; startsWith walks a concatenated string slowly.
      const extends_ = previous !== null && !previous.whole && text.length > previous.text.length && text.slice(0, previous.text.length) === previous.text
      const from = extends_ && previous ? previous.lastStart : 0
      if (DEFINITION.test(from === 0 ? text : text.slice(from))) {
        const result = { pieces: [text], openFence: false, fenceOpensPiece: false }
        previous = { text, pieces: result.pieces, lastStart: 0, whole: true, result }
        return result
      }
      const pieces = extends_ && previous ? previous.pieces.slice(0, -1) : []
      const { lastStart, openFence, fenceOpensPiece } = scan(text, from, pieces)
      const result = { pieces, openFence, fenceOpensPiece }
      previous = { text, pieces, lastStart, whole: false, result }
      return result
    },
  }
}
