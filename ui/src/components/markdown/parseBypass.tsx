import type { ReactNode } from 'react'
import { MarkdownCode } from './MarkdownCode'

// Pieces of a few shapes whose parse is known are drawn as the parser draws them, without running
// it: most user messages, many answer paragraphs and small code blocks are such. Anything else goes
// to the parser. The texts come with their fixes applied (bold markers padded with U+200B).

// Words and plain punctuation, in which no markup, link, path, list, heading or entity can start;
// a full stop or colon only before a space or the end (no web address, time or path). A line that
// starts no list item, quote or heading and ends with no hard break; `code` with no backtick inside
// and no space at either end (the parser trims those); **bold** of plain words as the bold fix
// leaves it. Built twice: the letter classes of all scripts cost a regex ~15 ms to compile on first
// use, which the usual all-ASCII text does not need.
function lineShape(word: string, letter: string, flags: string) {
  const text = String.raw`(?:${word}|[.:](?= |$))`
  const code = '`[^`\\s](?:[^`]*[^`\\s])?`(?!`)'
  const bold = String.raw`\*\*\u200b(?! )(?:${word}|[.:](?= |\u200b))+(?<! )\u200b\*\*(?!\*)`
  return new RegExp(String.raw`^(?!\d+[.)](?: |$))(?=${letter}|${'`'}|\*\*)(?:${code}|${bold}|${text})+(?<! )$`, flags)
}
const ASCII_LINE = lineShape(String.raw`[A-Za-z0-9 ,;?!'"()%-]`, '[A-Za-z0-9]', '')
const ANY_LINE = lineShape(String.raw`[\p{L}\p{N}\p{M} ,;?!'"()%-]`, String.raw`[\p{L}\p{N}]`, 'u')
// Anything but printable ASCII (control characters are taken by neither shape).
const NON_ASCII = /[^\t\n -~\u200b]/
const TOKEN = /`([^`]+)`|\*\*\u200b([^\u200b]+)\u200b\*\*/g

function lineNodes(line: string, at: number): ReactNode[] {
  const out: ReactNode[] = []
  let last = 0
  for (const match of line.matchAll(TOKEN)) {
    if (match.index > last) out.push(line.slice(last, match.index))
    const key = `${at}:${match.index}`
    out.push(match[1] !== undefined ? <MarkdownCode key={key}>{match[1]}</MarkdownCode> : <strong key={key}>{`\u200b${match[2]}\u200b`}</strong>)
    last = match.index + match[0].length
  }
  if (last < line.length) out.push(line.slice(last))
  return out
}

// One paragraph of such lines (single line breaks kept, as the parser keeps them), or null.
export function inlineParagraph(text: string): ReactNode | null {
  const lines = text.replace(/\s+$/, '').split('\n')
  const shape = NON_ASCII.test(text) ? ANY_LINE : ASCII_LINE
  if (!lines.every((line) => shape.test(line))) return null
  return <p>{lines.flatMap((line, i) => (i === 0 ? lineNodes(line, i) : [<br key={`br${i}`} />, '\n', ...lineNodes(line, i)]))}</p>
}

const OPEN = /^```([\w+-]*)$/
const CLOSE = /^```[ \t]*$/
// A line inside that would end the block early.
const INNER_CLOSE = /^ {0,3}`{3,}[ \t]*$/

// A closed block fenced by three backticks at the margin, with at most a language after them.
export function fencedBlock(text: string): ReactNode | null {
  if (text.includes('\r')) return null
  const lines = text.replace(/\s+$/, '').split('\n')
  const open = OPEN.exec(lines[0])
  if (!open || lines.length < 3 || !CLOSE.test(lines[lines.length - 1])) return null
  const body = lines.slice(1, -1)
  if (body.some((line) => INNER_CLOSE.test(line))) return null
  const code = body.join('\n')
  if (code === '') return null
  return <MarkdownCode className={open[1] ? `language-${open[1]}` : undefined}>{`${code}\n`}</MarkdownCode>
}
