import { lazy, memo, Suspense } from 'react'
import { CopyButton } from './CopyButton'
import { useIsDark } from '../../../lib/theme'

export const HIGHLIGHT_LIMIT_CHARS = 15_000

// The highlighter and its languages are large; they load when the first file is shown.
const HighlightedCode = lazy(() => import('./HighlightedCode'))

function lineCount(content: string): number {
  return content.split('\n').length
}

function PlainCode({ content, wrap }: { content: string; wrap: boolean }) {
  return (
    <pre className={wrap ? 'whitespace-pre-wrap break-words p-3 font-mono text-[0.8rem] leading-[1.6]' : 'whitespace-pre p-3 font-mono text-[0.8rem] leading-[1.6]'}>
      {content}
    </pre>
  )
}

export const CodeViewer = memo(function CodeViewer({ content, language }: { content: string; language?: string }) {
  const dark = useIsDark()
  const name = language || 'text'
  const large = content.length > HIGHLIGHT_LIMIT_CHARS
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="code-viewer">
      <div className="flex shrink-0 items-center justify-between border-b px-3 py-1 text-xs text-muted-foreground">
        <span>
          {name} · {lineCount(content)} lines
        </span>
        <CopyButton text={content} title="Copy" />
      </div>
      <div className="min-h-0 flex-1 overflow-auto" data-highlighted={large ? 'false' : 'true'}>
        {large ? (
          <PlainCode content={content} wrap />
        ) : (
          <Suspense fallback={<PlainCode content={content} wrap={false} />}>
            <HighlightedCode content={content} language={name} dark={dark} />
          </Suspense>
        )}
      </div>
    </div>
  )
})
