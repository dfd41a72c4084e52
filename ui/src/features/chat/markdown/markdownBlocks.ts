// Cuts Markdown into top-level pieces at blank lines outside fenced code, so that a growing answer
// re-parses only its last piece. A blank line followed by an indented line (a list item's next
// paragraph, indented code) does not cut; text with link or footnote definitions is never cut,
// since a definition must stay in the same parse as its references.
const FENCE = /^ {0,3}(`{3,}|~{3,})/
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m

export function splitMarkdownBlocks(text: string): string[] {
  return splitMarkdown(text).pieces
}

// Also tells whether the text ends inside a fenced code block that has not been closed yet.
export function splitMarkdown(text: string): { pieces: string[]; openFence: boolean } {
  if (text.length === 0) return { pieces: [], openFence: false }
  if (DEFINITION.test(text)) return { pieces: [text], openFence: false }
  const pieces: string[] = []
  let fence: string | null = null
  let pieceStart = 0
  let sawBlank = false
  let pos = 0
  while (pos <= text.length) {
    const end = text.indexOf('\n', pos)
    const lineEnd = end < 0 ? text.length : end
    const line = text.slice(pos, lineEnd)
    if (fence !== null) {
      const close = FENCE.exec(line)
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null
    } else if (line.trim() === '') {
      sawBlank = true
    } else {
      if (sawBlank && pos > pieceStart && !/^[ \t]/.test(line)) {
        pieces.push(text.slice(pieceStart, pos))
        pieceStart = pos
      }
      sawBlank = false
      const open = FENCE.exec(line)
      if (open && !(open[1][0] === '`' && line.slice(open.index + open[0].length).includes('`'))) fence = open[1]
    }
    if (end < 0) break
    pos = end + 1
  }
  pieces.push(text.slice(pieceStart))
  return { pieces, openFence: fence !== null }
}
