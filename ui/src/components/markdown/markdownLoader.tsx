import { memo } from 'react'
import { deferredComponent } from '../../lib/deferred'
import type { MarkdownProps } from './Markdown'
import { PAGE_CHARS, cutText } from './markdownBounds'

// The Markdown renderer (parser, GFM, highlighted code) is not needed for the main page's first
// screen: it loads behind it, or with the first text that needs it. Until then a text shows as
// written, its first page only, as the renderer draws it: the whole of a long answer in one
// paragraph would hold the page for seconds.
const deferred = deferredComponent<MarkdownProps>(() => import('./Markdown').then((module) => module.Markdown), {
  fallback: ({ children }) => (
    <div className="markdown-body">
      <p className="whitespace-pre-wrap">{typeof children === 'string' ? cutText(children, PAGE_CHARS) : ''}</p>
    </div>
  ),
})

export const Markdown = memo(deferred.Component)
export const loadMarkdown = deferred.preload
