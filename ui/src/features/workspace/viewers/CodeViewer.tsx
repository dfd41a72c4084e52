import { lazy, memo, Suspense, useState } from 'react'
import { Virtuoso } from 'react-virtuoso'
import { CopyButton } from './CopyButton'
import { useIsDark } from '../../../lib/theme'

export const HIGHLIGHT_LIMIT_CHARS = 15_000

// The highlighter and its languages are large; they load when the first file is shown.
const HighlightedCode = lazy(() => import('./HighlightedCode'))

function lineCount(content: string): number {
  return content.split('\n').length
}

const PLAIN_TEXT = 'font-mono text-[0.8rem] leading-[1.6]'

function PlainCode({ content, wrap }: { content: string; wrap: boolean }) {
  return <pre className={wrap ? `whitespace-pre-wrap break-words p-3 ${PLAIN_TEXT}` : `whitespace-pre p-3 ${PLAIN_TEXT}`}>{content}</pre>
}

interface Lines {
  content: string
  lines: string[]
}

// The lines of a large text. A text that only grew at its end (a log being written) keeps the
// lines it had and splits only what was added, from its last line on, which may have grown too.
export function splitGrown(previous: Lines | null, content: string): string[] {
  if (!previous || content.length < previous.content.length || !content.startsWith(previous.content)) return content.split('\n')
  if (content.length === previous.content.length) return previous.lines
  const kept = previous.lines.length - 1
  const lastStart = previous.content.length - previous.lines[kept].length
  const lines = previous.lines.slice(0, kept)
  // Copies, not slices: a slice would keep this whole text alive after the next change.
  for (const line of content.slice(lastStart).split('\n')) lines.push(JSON.parse(JSON.stringify(line)) as string)
  return lines
}

function useLines(content: string): string[] {
  const [kept, setKept] = useState<Lines | null>(null)
  if (kept?.content === content) return kept.lines
  const next = { content, lines: splitGrown(kept, content) }
  setKept(next)
  return next.lines
}

// Only the lines in view are drawn, so a file of megabytes opens, and takes a new line, without
// laying out the whole text.
function LargeCode({ lines }: { lines: string[] }) {
  return (
    <Virtuoso
      style={{ height: '100%' }}
      data-testid="code-lines"
      totalCount={lines.length}
      increaseViewportBy={400}
      components={{ Header: Gap, Footer: Gap }}
      itemContent={(i) => (
        <div className={`whitespace-pre-wrap break-words px-3 ${PLAIN_TEXT}`} data-line-index={i}>
          {lines[i] === '' ? ' ' : lines[i]}
        </div>
      )}
    />
  )
}

const Gap = () => <div className="h-3" />

function LargeCodeViewer({ content, name }: { content: string; name: string }) {
  const lines = useLines(content)
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="code-viewer">
      <div className="flex shrink-0 items-center justify-between border-b px-3 py-1 text-xs text-muted-foreground">
        <span>
          {name} · {lines.length} lines
        </span>
        <CopyButton text={content} title="Copy" />
      </div>
      <div className="min-h-0 flex-1" data-highlighted="false">
        <LargeCode lines={lines} />
      </div>
    </div>
  )
}

export const CodeViewer = memo(function CodeViewer({ content, language }: { content: string; language?: string }) {
  const dark = useIsDark()
  const name = language || 'text'
  const large = content.length > HIGHLIGHT_LIMIT_CHARS
  if (large) return <LargeCodeViewer content={content} name={name} />
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="code-viewer">
      <div className="flex shrink-0 items-center justify-between border-b px-3 py-1 text-xs text-muted-foreground">
        <span>
          {name} · {lineCount(content)} lines
        </span>
        <CopyButton text={content} title="Copy" />
      </div>
      <div className="min-h-0 flex-1 overflow-auto" data-highlighted="true">
        <Suspense fallback={<PlainCode content={content} wrap={false} />}>
          <HighlightedCode content={content} language={name} dark={dark} />
        </Suspense>
      </div>
    </div>
  )
})
