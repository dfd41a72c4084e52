// The fenced-code rule both the piece splitter and the bounds check follow, so a line counts as
// code for one exactly when it does for the other.
const FENCE = /^ {0,3}(`{3,}|~{3,})/

// The fence a line opens (its run of backticks or tildes), or null. A backtick fence whose info
// string holds a backtick is a code span, not a fence.
export function opensFence(line: string): string | null {
  const open = FENCE.exec(line)
  if (!open || (open[1][0] === '`' && line.slice(open.index + open[0].length).includes('`'))) return null
  return open[1]
}

// Whether a line closes the open `fence`: the same character, at least as many, nothing else.
export function closesFence(line: string, fence: string): boolean {
  const close = FENCE.exec(line)
  return close !== null && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]
}

// Walks the lines of `text` from `from` (a line start outside any fence) and hands `visit` each
// line outside fenced code, with its start; a line that opens a fence is handed over too, the lines
// after it up to and with its closing line are not. `visit` returning true stops the walk.
// `openFenceAt`: where the fence still open at the end began, or -1.
export function walkLinesOutsideFences(
  text: string,
  from: number,
  visit: (line: string, pos: number) => boolean | void,
): { stopped: boolean; openFenceAt: number } {
  let fence: string | null = null
  let fenceStart = -1
  let pos = from
  while (pos <= text.length) {
    const end = text.indexOf('\n', pos)
    const line = text.slice(pos, end < 0 ? text.length : end)
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null
    } else {
      if (visit(line, pos)) return { stopped: true, openFenceAt: -1 }
      fence = opensFence(line)
      if (fence !== null) fenceStart = pos
    }
    if (end < 0) break
    pos = end + 1
  }
  return { stopped: false, openFenceAt: fence !== null ? fenceStart : -1 }
}
