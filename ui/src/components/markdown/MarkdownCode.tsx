import { memo, type HTMLAttributes, type ReactNode } from 'react'
import { CodeBlock } from './CodeBlock'
import { parseInlinePathToken } from './inlinePath'
import { useMarkdownSettings } from './markdownContext'
import { useOpenPathButton } from './useOpenPathButton'

function textOf(children: ReactNode): string {
  if (typeof children === 'string') return children
  if (typeof children === 'number') return String(children)
  if (Array.isArray(children)) return children.map(textOf).join('')
  return ''
}

// Tinted from the text colour, so the chip shows on a muted answer, a dark user bubble and the page alike.
export const INLINE_CODE = 'rounded bg-current/10 px-1 py-0.5 font-mono text-[0.9em] font-medium'

function InlineCodePath({ text, path, kind }: { text: string; path: string; kind: 'direct' | 'root-first' }) {
  const props = useOpenPathButton(path, kind)
  return (
    <code {...props} className={`${INLINE_CODE} cursor-pointer hover:text-primary focus:text-primary focus:outline-none`}>
      {text}
    </code>
  )
}

// Its props are the code's text and class: a streamed paragraph or block drawn again leaves the code
// it already showed alone, instead of looking for a path in it and drawing it anew every frame.
export const MarkdownCode = memo(function MarkdownCode({ className, children }: HTMLAttributes<HTMLElement> & { node?: unknown }) {
  const { enableInlineCodeOpen } = useMarkdownSettings()
  const raw = textOf(children)
  const language = /(?:^|\s)language-(\w[\w+-]*)/.exec(className ?? '')?.[1]
  if (!raw.includes('\n')) {
    const path = enableInlineCodeOpen ? parseInlinePathToken(raw) : null
    if (path) return <InlineCodePath text={raw} path={path.path} kind={path.kind} />
    return <code className={INLINE_CODE}>{raw}</code>
  }
  return <CodeBlock code={raw.replace(/\n$/, '')} language={language} enableInlineCodeOpen={enableInlineCodeOpen} />
})
