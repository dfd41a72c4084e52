import { useMemo } from 'react'
import SyntaxHighlighter from 'react-syntax-highlighter'
import { vs, vs2015 } from 'react-syntax-highlighter/dist/esm/styles/hljs'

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

// Line numbers are a column of their own: the highlighter's per-line wrapping costs more than the
// highlighting itself on long files.
export default function HighlightedCode({ content, language, dark }: { content: string; language: string; dark: boolean }) {
  const numbers = useMemo(() => Array.from({ length: content.split('\n').length }, (_, i) => i + 1).join('\n'), [content])
  return (
    <div className="flex min-w-max p-3" data-line-numbers="true">
      <pre aria-hidden="true" className="shrink-0 select-none pr-[1em] text-right" style={{ ...TEXT, minWidth: '2.5em', color: '#888', margin: 0 }}>
        {numbers}
      </pre>
      <SyntaxHighlighter
        language={language === 'text' ? 'plaintext' : (HLJS_NAMES[language] ?? language)}
        style={dark ? vs2015 : vs}
        customStyle={{ ...TEXT, margin: 0, padding: 0, background: 'transparent', overflow: 'visible' }}
        codeTagProps={{ style: TEXT }}
      >
        {content}
      </SyntaxHighlighter>
    </div>
  )
}
