import { memo, useEffect, useMemo, useState, type CSSProperties } from 'react'
import createElement from 'react-syntax-highlighter/dist/esm/create-element'
import { vs, vs2015 } from 'react-syntax-highlighter/dist/esm/styles/hljs'
// Every language highlight.js has, for files of any kind.
import 'highlight.js'
import { highlightInSlices, type HastNode, type SlicedProgress } from '../../../lib/highlight/slicedHighlight'

// Our language names (from file kinds) where highlight.js knows the language by another name.
const HLJS_NAMES: Record<string, string> = {
  typescriptreact: 'typescript',
  javascriptreact: 'javascript',
  shellscript: 'bash',
  dotenv: 'ini',
  ignore: 'plaintext',
  jsonc: 'json',
  vue: 'xml',
  svelte: 'xml',
  csv: 'plaintext',
  tsv: 'plaintext',
  objectivecpp: 'objectivec',
}

const TEXT = { fontSize: '0.8rem', lineHeight: 1.6, fontFamily: 'var(--font-mono, ui-monospace, monospace)' }
type Stylesheet = Record<string, CSSProperties>
export const codeStylesheet = (dark: boolean) => (dark ? vs2015 : vs) as Stylesheet

export const HighlightedSlice = memo(function HighlightedSlice({ nodes, stylesheet }: { nodes: HastNode[]; stylesheet: Stylesheet }) {
  // The drawing of react-syntax-highlighter, on the tree highlight.js gave for this slice. A block
  // of its own: the browser keeps the layout of the slices above when the next one comes in.
  return (
    <div>{nodes.map((node, i) => createElement({ node: node as Parameters<typeof createElement>[0]['node'], stylesheet, useInlineStyles: true, key: i }))}</div>
  )
})

interface Shown extends SlicedProgress {
  content: string
  language: string
}

// Line numbers are a column of their own: the highlighter's per-line wrapping costs more than the
// highlighting itself on long files. The text shows plain at once and takes its colours slice by
// slice, so a long file never holds the page in one long task.
export default function HighlightedCode({ content, language, dark }: { content: string; language: string; dark: boolean }) {
  const numbers = useMemo(() => Array.from({ length: content.split('\n').length }, (_, i) => i + 1).join('\n'), [content])
  const name = language === 'text' ? 'plaintext' : (HLJS_NAMES[language] ?? language)
  const plain = name === 'plaintext'
  const [shown, setShown] = useState<Shown | null>(null)
  useEffect(() => {
    if (plain) return
    return highlightInSlices(content, name, (progress) => setShown({ ...progress, content, language: name }))
  }, [content, name, plain])

  const current = shown && shown.content === content && shown.language === name ? shown : null
  const stylesheet = codeStylesheet(dark)
  const done = plain || (current?.done ?? false)
  return (
    <div className="flex min-w-max p-3" data-line-numbers="true">
      <pre aria-hidden="true" className="shrink-0 select-none pr-[1em] text-right" style={{ ...TEXT, minWidth: '2.5em', color: '#888', margin: 0 }}>
        {numbers}
      </pre>
      <pre style={{ ...stylesheet.hljs, ...TEXT, margin: 0, padding: 0, background: 'transparent', overflow: 'visible' }}>
        <code style={{ ...TEXT, display: 'block' }} data-highlight={done ? 'done' : 'pending'}>
          {current?.slices.map((nodes, i) => (
            <HighlightedSlice key={i} nodes={nodes} stylesheet={stylesheet} />
          ))}
          <div>{content.slice(current?.covered ?? 0)}</div>
        </code>
      </pre>
    </div>
  )
}
