import { Check, ChevronDown, ChevronUp, Copy } from 'lucide-react'
import { memo, useContext, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react'
import { createElement as renderHighlightedRow } from 'react-syntax-highlighter'
import vs from 'react-syntax-highlighter/dist/esm/styles/hljs/vs'
import vs2015 from 'react-syntax-highlighter/dist/esm/styles/hljs/vs2015'
import { useIsDark } from '../../../lib/theme'
import { highlightLanguage, SyntaxHighlighter } from './highlighter'
import { StreamingCodeContext } from './markdownContext'
import { parseInlinePathToken } from './inlinePath'
import { useOpenPathButton } from './useOpenPathButton'

const COPIED_MS = 1500
const HIGHLIGHT_STYLE = { whiteSpace: 'pre', margin: 0, padding: '0.75rem 1rem', background: 'transparent', fontSize: '0.85em', overflowX: 'auto' } as const

function CopyCodeButton({ code }: { code: string }) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current)
  }, [])
  const copy = () => {
    navigator.clipboard
      ?.writeText(code)
      .then(() => {
        setCopied(true)
        if (timer.current) clearTimeout(timer.current)
        timer.current = setTimeout(() => setCopied(false), COPIED_MS)
      })
      .catch((error: unknown) => console.error('Failed to copy code:', error))
  }
  return (
    <button type="button" title="Copy code" aria-label="Copy code" onClick={copy} className="rounded p-1 hover:bg-accent">
      {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
    </button>
  )
}

function CodeLineLink({ line, path, kind }: { line: string; path: string; kind: 'direct' | 'root-first' }) {
  const props = useOpenPathButton(path, kind)
  return (
    <span {...props} className="cursor-pointer text-primary underline decoration-dotted underline-offset-2">
      {line}
    </span>
  )
}

// A block being written, one box per line: a new fragment lays out its last line only, not the
// whole block again.
const CodeLine = memo(function CodeLine({ text }: { text: string }) {
  return <div>{text === '' ? '\n' : text}</div>
})

function GrowingLines({ code }: { code: string }) {
  return code.split('\n').map((line, i) => <CodeLine key={i} text={line} />)
}

export interface CodeBlockProps {
  code: string
  language?: string
  enableInlineCodeOpen?: boolean
}

export const CodeBlock = memo(function CodeBlock({ code, language, enableInlineCodeOpen = false }: CodeBlockProps) {
  const [open, setOpen] = useState(true)
  const dark = useIsDark()
  const streaming = useContext(StreamingCodeContext)
  // A new block shows as plain text first and is highlighted in a background render, so a list
  // of messages draws without waiting for the highlighter.
  const highlight = useDeferredValue(true, false)
  const plain = streaming || !highlight
  // Path lines are links only in the highlighted view; a block being written skips the search.
  const pathLines = useMemo(() => {
    if (!enableInlineCodeOpen || plain) return null
    const found = code.split('\n').map((line) => parseInlinePathToken(line))
    return found.some(Boolean) ? found : null
  }, [code, enableInlineCodeOpen, plain])

  const renderer = useMemo(() => {
    if (!pathLines) return undefined
    const lines = code.split('\n')
    return ({ rows, stylesheet, useInlineStyles }: { rows: Parameters<typeof renderHighlightedRow>[0]['node'][]; stylesheet: Record<string, React.CSSProperties>; useInlineStyles: boolean }) =>
      rows.map((row, i) => {
        const path = pathLines[i]
        if (!path) return renderHighlightedRow({ node: row, stylesheet, useInlineStyles, key: i })
        return (
          <span key={i}>
            <CodeLineLink line={lines[i] ?? ''} path={path.path} kind={path.kind} />
            {i < rows.length - 1 ? '\n' : null}
          </span>
        )
      })
  }, [pathLines, code])

  return (
    <div data-code-block="" className="my-2 overflow-hidden rounded-md border border-border">
      <div className="flex items-center justify-between bg-muted px-3 py-1 text-xs text-muted-foreground">
        <span className="font-mono">{language || 'text'}</span>
        <span className="flex items-center gap-1">
          <CopyCodeButton code={code} />
          <button
            type="button"
            title={open ? 'Collapse' : 'Expand'}
            aria-label={open ? 'Collapse' : 'Expand'}
            onClick={() => setOpen((v) => !v)}
            className="rounded p-1 hover:bg-accent"
          >
            {open ? <ChevronUp className="size-3.5" /> : <ChevronDown className="size-3.5" />}
          </button>
        </span>
      </div>
      {open ? (
        <>
          {plain ? (
            <pre className="font-mono" style={HIGHLIGHT_STYLE}>
              {streaming ? <GrowingLines code={code} /> : code}
            </pre>
          ) : (
          <SyntaxHighlighter
            language={highlightLanguage(language)}
            style={dark ? vs2015 : vs}
            PreTag="div"
            customStyle={HIGHLIGHT_STYLE}
            wrapLines={!!renderer}
            renderer={renderer}
            className="font-mono"
          >
            {code}
          </SyntaxHighlighter>
          )}
          <button
            type="button"
            onClick={() => setOpen(false)}
            className="flex w-full items-center justify-center gap-1 border-t border-border py-1 text-xs text-muted-foreground hover:bg-accent"
          >
            <ChevronUp className="size-3" />
            Collapse
          </button>
        </>
      ) : null}
    </div>
  )
})
