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

const LINE_NUMBERS = { minWidth: '2.5em', paddingRight: '1em', color: '#888', userSelect: 'none' as const }

export default function HighlightedCode({ content, language, dark }: { content: string; language: string; dark: boolean }) {
  const text = language === 'text'
  return (
    <SyntaxHighlighter
      language={text ? 'plaintext' : (HLJS_NAMES[language] ?? language)}
      style={dark ? vs2015 : vs}
      showLineNumbers
      lineNumberStyle={LINE_NUMBERS}
      customStyle={{ margin: 0, padding: '0.75rem', background: 'transparent', fontSize: '0.8rem', lineHeight: 1.6 }}
      codeTagProps={{ style: { fontFamily: 'var(--font-mono, monospace)' } }}
    >
      {content}
    </SyntaxHighlighter>
  )
}
