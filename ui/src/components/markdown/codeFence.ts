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
