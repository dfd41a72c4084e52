// Release notes: one Markdown file per version with a Chinese and an English section.

export type ReleaseNoteLanguage = 'zh-CN' | 'en-US'

export interface ReleaseNote {
  version: string
  content: Record<ReleaseNoteLanguage, string>
}

const NOTE_FILE = /^[^v]*v(.+)\.md$/

// The text between the first "v" of the last path component and its ".md".
export function releaseVersionFromPath(path: string): string {
  const last = path.slice(path.lastIndexOf('/') + 1)
  const match = NOTE_FILE.exec(last)
  return match ? match[1] : 'unknown'
}

function section(text: string, heading: string): string {
  const found = new RegExp(`${heading}\\r?\\n`).exec(text)
  if (!found) return ''
  const rest = text.slice(found.index + found[0].length)
  // Up to the line break before the next "# " or "## " heading; a heading right below leaves it empty.
  const next = /(?:^|\r?\n)(?=##? )/.exec(rest)
  return (next ? rest.slice(0, next.index) : rest).trim()
}

export function parseReleaseSections(text: string): Record<ReleaseNoteLanguage, string> {
  return { 'zh-CN': section(text, '## 更新内容'), 'en-US': section(text, "## What's New") }
}

function splitVersion(version: string): { core: number[]; pre: string } {
  const hyphen = version.indexOf('-')
  const coreText = hyphen < 0 ? version : version.slice(0, hyphen)
  const pre = hyphen < 0 ? '' : version.slice(hyphen + 1).split('-')[0]
  return { core: coreText.split('.').map((n) => Number.parseInt(n, 10) || 0), pre }
}

const NUMERIC = /^\d+$/

// Semantic Versioning's pre-release order: numeric identifiers as numbers and below names,
// names by code unit, and a shorter list of equal leading identifiers first.
function comparePreRelease(a: string, b: string): number {
  const left = a.split('.')
  const right = b.split('.')
  for (let i = 0; i < Math.min(left.length, right.length); i++) {
    const x = left[i]
    const y = right[i]
    if (x === y) continue
    const xNum = NUMERIC.test(x)
    const yNum = NUMERIC.test(y)
    if (xNum && yNum) return Number(x) - Number(y)
    if (xNum !== yNum) return xNum ? -1 : 1
    return x < y ? -1 : 1
  }
  return left.length - right.length
}

// Newest first: a negative result puts `a` before `b`.
export function compareReleaseVersions(a: string, b: string): number {
  const left = splitVersion(a)
  const right = splitVersion(b)
  for (let i = 0; i < Math.max(left.core.length, right.core.length); i++) {
    const diff = (right.core[i] ?? 0) - (left.core[i] ?? 0)
    if (diff !== 0) return diff
  }
  if (!left.pre || !right.pre) return (left.pre ? 1 : 0) - (right.pre ? 1 : 0)
  return comparePreRelease(right.pre, left.pre)
}

export function buildReleaseNotes(files: Record<string, string>): ReleaseNote[] {
  return Object.entries(files)
    .map(([path, text]) => ({ version: releaseVersionFromPath(path), content: parseReleaseSections(text) }))
    .sort((a, b) => compareReleaseVersions(a.version, b.version))
}

// The section for the interface language, English when that one is empty or the language is another.
export function releaseNoteText(note: ReleaseNote, language: string): string {
  const own = language === 'zh-CN' ? note.content['zh-CN'] : ''
  return own || note.content['en-US']
}
