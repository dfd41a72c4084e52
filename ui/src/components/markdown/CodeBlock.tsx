import { Check, ChevronDown } from 'lucide-react'
import { memo, useContext, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react'
import createElement from 'react-syntax-highlighter/dist/esm/create-element'
import vs from 'react-syntax-highlighter/dist/esm/styles/hljs/vs'
import vs2015 from 'react-syntax-highlighter/dist/esm/styles/hljs/vs2015'
import type { HastNode } from '../../lib/highlight/slicedHighlight'
import { useIsDark } from '../../lib/theme'
import { highlightLanguage } from './highlighter'
import { StreamingCodeContext } from './markdownContext'
import { parseInlinePathToken } from './inlinePath'
import { useHighlightedCode } from './useHighlightedCode'
import { useOpenPathButton } from './useOpenPathButton'
import { whenNearViewport } from './nearViewport'
import { languageLabel } from './languageLabel'

const COPIED_MS = 1500
// The code's size and the header's classes, which the font warm-up draws too.
export const CODE_FONT_SIZE = '0.85em'
export const CODE_HEADER = 'flex items-center justify-between bg-muted px-3 py-1 text-xs text-muted-foreground'
export const LANGUAGE_LABEL = 'font-mono'
const HIGHLIGHT_STYLE = {
  whiteSpace: 'pre',
  margin: 0,
  padding: '0.75rem 1rem',
  background: 'transparent',
  fontSize: CODE_FONT_SIZE,
  overflowX: 'auto',
} as const

// The icons every open block draws, as the icon set draws them, made once: a long answer's
// thousands of blocks share the elements instead of each running the icon components.
const ICON = {
  xmlns: 'http://www.w3.org/2000/svg',
  width: 24,
  height: 24,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
  'aria-hidden': true,
} as const
const COPY_ICON = (
  <svg {...ICON} className="lucide lucide-copy size-3.5">
    <rect width="14" height="14" x="8" y="8" rx="2" ry="2" />
    <path d="M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2" />
  </svg>
)
const CHEVRON_UP_PATH = <path d="m18 15-6-6-6 6" />
const COLLAPSE_ICON = (
  <svg {...ICON} className="lucide lucide-chevron-up size-3.5">
    {CHEVRON_UP_PATH}
  </svg>
)
const COLLAPSE_BAR_ICON = (
  <svg {...ICON} className="lucide lucide-chevron-up size-3">
    {CHEVRON_UP_PATH}
  </svg>
)

function CopyCodeButton({ code }: { code: string }) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )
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
      {copied ? <Check className="size-3.5" /> : COPY_ICON}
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

const CODE_STYLE = { display: 'block' } as const
type Stylesheet = Record<string, CSSProperties>
type RowNode = Parameters<typeof createElement>[0]['node']

function drawNodes(nodes: HastNode[], stylesheet: Stylesheet) {
  return nodes.map((node, i) => createElement({ node: node as RowNode, stylesheet, useInlineStyles: true, key: i }))
}

// One slice as highlight.js gave it, a block of its own: a new slice lays out its own lines, not
// the whole block again. A slice keeps its identity, so React leaves the ones before alone.
const HighlightedSlice = memo(function HighlightedSlice({ nodes, stylesheet }: { nodes: HastNode[]; stylesheet: Stylesheet }) {
  return <div>{drawNodes(nodes, stylesheet)}</div>
})

// The token tree cut at line ends, each line keeping the spans it sits in.
function splitLines(nodes: HastNode[]): HastNode[][] {
  const lines: HastNode[][] = [[]]
  for (const node of nodes) {
    const parts: HastNode[][] =
      node.type === 'text'
        ? node.value.split('\n').map((value) => (value ? [{ type: 'text', value }] : []))
        : splitLines(node.children).map((children) => (children.length ? [{ ...node, children }] : []))
    parts.forEach((part, i) => {
      if (i > 0) lines.push([])
      lines[lines.length - 1].push(...part)
    })
  }
  return lines
}

type PathLine = ReturnType<typeof parseInlinePathToken>

// A block with path lines, line by line: a path line is a link, the others keep their colours
// (plain until highlighted).
function LinesWithPaths({ code, pathLines, slices, stylesheet }: { code: string; pathLines: PathLine[]; slices: HastNode[][]; stylesheet: Stylesheet }) {
  const lines = code.split('\n')
  const rows = useMemo(() => (slices.length ? splitLines(slices.flat()) : []), [slices])
  return lines.map((line, i) => {
    const path = pathLines[i]
    const end = i < lines.length - 1 ? '\n' : null
    if (path) {
      return (
        <span key={i}>
          <CodeLineLink line={line} path={path.path} kind={path.kind} />
          {end}
        </span>
      )
    }
    const row = rows[i]
    return (
      <span key={i}>
        {row ? drawNodes(row, stylesheet) : line}
        {end}
      </span>
    )
  })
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
  const name = highlightLanguage(language)
  // Drawn plain first; the colours come in once the block is on the page near the viewport (never
  // while written).
  const frame = useRef<HTMLDivElement>(null)
  const [near, setNear] = useState(false)
  const wantsColours = !streaming && open && name !== 'text'
  useEffect(() => {
    if (!wantsColours || near || !frame.current) return
    return whenNearViewport(frame.current, () => setNear(true))
  }, [wantsColours, near])
  const highlighted = useHighlightedCode(streaming || !open ? null : code, name, near)
  // A block being written skips the search for path lines.
  const pathLines = useMemo(() => {
    if (!enableInlineCodeOpen || streaming) return null
    const found = code.split('\n').map((line) => parseInlinePathToken(line))
    return found.some(Boolean) ? found : null
  }, [code, enableInlineCodeOpen, streaming])
  const stylesheet = (dark ? vs2015 : vs) as Stylesheet

  return (
    <div ref={frame} data-code-block="" className="my-2 overflow-hidden rounded-md border border-border">
      <div className={CODE_HEADER}>
        <span className={LANGUAGE_LABEL}>{languageLabel(language)}</span>
        <span className="flex items-center gap-1">
          <CopyCodeButton code={code} />
          <button
            type="button"
            title={open ? 'Collapse' : 'Expand'}
            aria-label={open ? 'Collapse' : 'Expand'}
            onClick={() => setOpen((v) => !v)}
            className="rounded p-1 hover:bg-accent"
          >
            {open ? COLLAPSE_ICON : <ChevronDown className="size-3.5" />}
          </button>
        </span>
      </div>
      {open ? (
        <>
          {streaming ? (
            <pre className="font-mono" style={HIGHLIGHT_STYLE}>
              <GrowingLines code={code} />
            </pre>
          ) : (
            <div
              className="font-mono"
              style={{ ...stylesheet.hljs, ...HIGHLIGHT_STYLE }}
              data-highlight={name === 'text' || highlighted.covered >= code.length ? 'done' : 'pending'}
            >
              <code className={name === 'text' ? undefined : `language-${name}`} style={CODE_STYLE}>
                {pathLines ? (
                  <LinesWithPaths
                    code={code}
                    pathLines={pathLines}
                    slices={highlighted.covered >= code.length ? highlighted.slices : []}
                    stylesheet={stylesheet}
                  />
                ) : (
                  <>
                    {highlighted.slices.map((nodes, i) => (
                      <HighlightedSlice key={i} nodes={nodes} stylesheet={stylesheet} />
                    ))}
                    {highlighted.covered < code.length ? <div>{code.slice(highlighted.covered)}</div> : null}
                  </>
                )}
              </code>
            </div>
          )}
          <button
            type="button"
            onClick={() => setOpen(false)}
            className="flex w-full items-center justify-center gap-1 border-t border-border py-1 text-xs text-muted-foreground hover:bg-accent"
          >
            {COLLAPSE_BAR_ICON}
            Collapse
          </button>
        </>
      ) : null}
    </div>
  )
})
