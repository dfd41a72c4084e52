// Work a block needs only once it can be seen (its colours), started as it comes near the
// viewport: a long answer's thousands of blocks off screen cost nothing but their text.
// One observer for all of them; an engine without one starts everything at once.

const MARGIN = '800px 0px'

let observer: IntersectionObserver | null = null
const waiting = new Map<Element, () => void>()

function shared(): IntersectionObserver {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue
        const near = waiting.get(entry.target)
        waiting.delete(entry.target)
        observer?.unobserve(entry.target)
        near?.()
      }
    },
    { rootMargin: MARGIN },
  )
  return observer
}

/** Calls `near` once `el` is near the viewport; the returned function stops waiting. */
export function whenNearViewport(el: Element, near: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    near()
    return () => {}
  }
  waiting.set(el, near)
  shared().observe(el)
  return () => {
    if (waiting.delete(el)) observer?.unobserve(el)
  }
}
