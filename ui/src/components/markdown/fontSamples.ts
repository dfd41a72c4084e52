import { CODE_FONT_SIZE, CODE_HEADER, LANGUAGE_LABEL } from './CodeBlock'
import { INLINE_CODE } from './MarkdownCode'

// The engine looks a font up (some 20-45 ms in the app's engine) the first time it lays out text
// in a face and size it has not drawn yet, and again for the glyph of a list's bullet. An answer's
// first heading, italic word, list or code block paid for it while the answer was drawn. One sample
// per font that Markdown draws in, as its renderer draws it: each is a chain of elements, outermost
// first, ending in a text.
type Link = readonly [tag: string, className?: string, fontSize?: string]
const SAMPLES: readonly (readonly Link[])[] = [
  [['h1']],
  [['h2']],
  [['h3']],
  [['h4']],
  [['h2'], ['strong']],
  [['h2'], ['code', INLINE_CODE]],
  [['p'], ['strong']],
  [['p'], ['em']],
  [['p'], ['strong'], ['em']],
  [['p'], ['code', INLINE_CODE]],
  [['ul'], ['li']],
  [['ol'], ['li']],
  [['div', 'font-mono', CODE_FONT_SIZE]],
  [['div', CODE_HEADER]],
  [
    ['div', CODE_HEADER],
    ['span', LANGUAGE_LABEL],
  ],
]

/** One element per font of Markdown, each in a body of its own (not attached). */
export function markdownFontSamples(): HTMLElement[] {
  return SAMPLES.map((chain) => {
    const body = document.createElement('div')
    body.className = 'markdown-body'
    let parent: HTMLElement = body
    for (const [tag, className, fontSize] of chain) {
      const element = document.createElement(tag)
      if (className) element.className = className
      if (fontSize) element.style.fontSize = fontSize
      parent.appendChild(element)
      parent = element
    }
    parent.textContent = 'Aa0'
    return body
  })
}
