import { memo, useEffect, useState } from 'react'
import { deferredComponent } from '../../../lib/deferred'
import type { MarkdownProps } from './Markdown'

// The Markdown renderer (parser, GFM, highlighted code) is not needed for the main page's first
// screen: it loads behind it, at the first idle moment or with the first text that needs it.
// Until then a text shows as written.
const deferred = deferredComponent<MarkdownProps>(
  () => import('./Markdown').then((module) => module.Markdown),
  ({ children }) => (
    <div className="markdown-body">
      <p className="whitespace-pre-wrap">{typeof children === 'string' ? children : ''}</p>
    </div>
  ),
)

export const Markdown = memo(deferred.Component)
export const loadMarkdown = deferred.preload

// For a view whose layout should not change under it when the renderer arrives (a list that opens
// at its end): false until the renderer is in, loading it when `needed`. A failed load gives true,
// so the view still shows (its texts as written).
export function useMarkdownReady(needed: boolean): boolean {
  const [ready, setReady] = useState(deferred.isLoaded)
  useEffect(() => {
    if (ready || !needed) return
    let live = true
    const done = () => {
      if (live) setReady(true)
    }
    deferred.preload().then(done, done)
    return () => {
      live = false
    }
  }, [ready, needed])
  return ready || deferred.isLoaded()
}
