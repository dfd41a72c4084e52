import { useEffect, useState } from 'react'
import { highlightInSlices, type HastNode } from '../../lib/highlight/slicedHighlight'
import './highlighter'
import { afterPaint } from './drawInSlices'

export interface HighlightedCode {
  // Highlighted slices, in order, covering the first `covered` characters (whole lines).
  slices: HastNode[][]
  covered: number
}

const NONE: HighlightedCode = { slices: [], covered: 0 }

// Finished highlights by language and text: a block the list draws again (scrolled back into view,
// another session shown) takes its colours at once.
const CACHE_ENTRIES = 200
const cache = new Map<string, HastNode[][]>()

function remember(key: string, slices: HastNode[][]) {
  cache.delete(key)
  cache.set(key, slices)
  if (cache.size > CACHE_ENTRIES) cache.delete(cache.keys().next().value as string)
}

/**
 * The highlight of `code` (null: none), made outside of rendering: after the block is drawn plain,
 * a slice of lines per task, so neither a long block nor many blocks hold the page. A block that
 * leaves the page before it is done stops. Until `start`, only a highlight made before shows.
 */
export function useHighlightedCode(code: string | null, language: string, start = true): HighlightedCode {
  const key = code === null || language === 'text' ? null : `${language}\n${code}`
  const [shown, setShown] = useState<{ key: string; value: HighlightedCode } | null>(null)
  useEffect(() => {
    if (!start || key === null || code === null || cache.has(key)) return
    let cancelSlices = () => {}
    const cancelStart = afterPaint(() => {
      cancelSlices = highlightInSlices(code, language, ({ slices, covered, done }) => {
        if (done) remember(key, slices)
        setShown({ key, value: { slices, covered } })
      })
    })
    return () => {
      cancelStart()
      cancelSlices()
    }
  }, [key, code, language, start])
  if (key === null) return NONE
  const done = cache.get(key)
  if (done) return { slices: done, covered: code!.length }
  return shown?.key === key ? shown.value : NONE
}
