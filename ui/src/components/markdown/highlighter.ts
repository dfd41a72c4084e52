// highlight.js's core with the languages agents write most; other languages are shown unhighlighted.
// The grammars and styles come through react-syntax-highlighter's paths, whose types live there.
/// <reference types="react-syntax-highlighter" />
import hljs from 'highlight.js/lib/core'
import bash from 'react-syntax-highlighter/dist/esm/languages/hljs/bash'
import c from 'react-syntax-highlighter/dist/esm/languages/hljs/c'
import cpp from 'react-syntax-highlighter/dist/esm/languages/hljs/cpp'
import csharp from 'react-syntax-highlighter/dist/esm/languages/hljs/csharp'
import css from 'react-syntax-highlighter/dist/esm/languages/hljs/css'
import diff from 'react-syntax-highlighter/dist/esm/languages/hljs/diff'
import dockerfile from 'react-syntax-highlighter/dist/esm/languages/hljs/dockerfile'
import go from 'react-syntax-highlighter/dist/esm/languages/hljs/go'
import ini from 'react-syntax-highlighter/dist/esm/languages/hljs/ini'
import java from 'react-syntax-highlighter/dist/esm/languages/hljs/java'
import javascript from 'react-syntax-highlighter/dist/esm/languages/hljs/javascript'
import json from 'react-syntax-highlighter/dist/esm/languages/hljs/json'
import kotlin from 'react-syntax-highlighter/dist/esm/languages/hljs/kotlin'
import markdown from 'react-syntax-highlighter/dist/esm/languages/hljs/markdown'
import php from 'react-syntax-highlighter/dist/esm/languages/hljs/php'
import python from 'react-syntax-highlighter/dist/esm/languages/hljs/python'
import ruby from 'react-syntax-highlighter/dist/esm/languages/hljs/ruby'
import rust from 'react-syntax-highlighter/dist/esm/languages/hljs/rust'
import sql from 'react-syntax-highlighter/dist/esm/languages/hljs/sql'
import swift from 'react-syntax-highlighter/dist/esm/languages/hljs/swift'
import typescript from 'react-syntax-highlighter/dist/esm/languages/hljs/typescript'
import xml from 'react-syntax-highlighter/dist/esm/languages/hljs/xml'
import yaml from 'react-syntax-highlighter/dist/esm/languages/hljs/yaml'

// prettier-ignore
const LANGUAGES: Record<string, unknown> = {
  bash, c, cpp, csharp, css, diff, dockerfile, go, ini, java, javascript, json, kotlin, markdown, php, python, ruby, rust, sql,
  swift, typescript, xml, yaml,
}
// prettier-ignore
const ALIASES: Record<string, string> = {
  sh: 'bash', shell: 'bash', zsh: 'bash', console: 'bash', js: 'javascript', jsx: 'javascript', mjs: 'javascript', cjs: 'javascript',
  ts: 'typescript', tsx: 'typescript', py: 'python', rs: 'rust', rb: 'ruby', html: 'xml', svg: 'xml', yml: 'yaml', toml: 'ini',
  cs: 'csharp', 'c++': 'cpp', h: 'c', hpp: 'cpp', kt: 'kotlin', md: 'markdown', patch: 'diff', docker: 'dockerfile', jsonc: 'json',
  // Editors' language ids.
  typescriptreact: 'typescript', javascriptreact: 'javascript', shellscript: 'bash', golang: 'go', mts: 'typescript', cts: 'typescript',
  dockercompose: 'yaml', properties: 'ini', kts: 'kotlin', xhtml: 'xml',
}
for (const [name, grammar] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, grammar as Parameters<typeof hljs.registerLanguage>[1])

export function highlightLanguage(language: string | undefined): string {
  const name = (language ?? '').toLowerCase()
  const known = ALIASES[name] ?? name
  return Object.prototype.hasOwnProperty.call(LANGUAGES, known) ? known : 'text'
}
