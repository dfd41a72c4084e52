// Unified diff text as numbered lines for the diff viewer.

export interface DiffLine {
  type: 'header' | 'hunk' | 'add' | 'del' | 'context'
  content: string
  oldLineNo?: number
  newLineNo?: number
}

const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/
const isHeader = (line: string) => line.startsWith('diff --git') || line.startsWith('index ') || line.startsWith('---') || line.startsWith('+++')

export function parseDiffLines(text: string): DiffLine[] {
  const out: DiffLine[] = []
  let oldNo = 0
  let newNo = 0
  for (const line of text.split('\n')) {
    if (isHeader(line)) {
      out.push({ type: 'header', content: line })
      continue
    }
    const hunk = HUNK.exec(line)
    if (hunk) {
      oldNo = Number(hunk[1])
      newNo = Number(hunk[2])
      out.push({ type: 'hunk', content: line })
    } else if (line.startsWith('\\')) {
      continue
    } else if (line.startsWith('+')) {
      out.push({ type: 'add', content: line.slice(1), newLineNo: newNo++ })
    } else if (line.startsWith('-')) {
      out.push({ type: 'del', content: line.slice(1), oldLineNo: oldNo++ })
    } else if (oldNo > 0 || newNo > 0) {
      out.push({ type: 'context', content: line.startsWith(' ') ? line.slice(1) : line, oldLineNo: oldNo++, newLineNo: newNo++ })
    }
  }
  return out
}

export function countDiffChanges(text: string): { insertions: number; deletions: number } {
  let insertions = 0
  let deletions = 0
  for (const line of text.split('\n')) {
    if (isHeader(line) || line.startsWith('@@') || line.startsWith('\\')) continue
    if (line.startsWith('+')) insertions++
    else if (line.startsWith('-')) deletions++
  }
  return { insertions, deletions }
}
