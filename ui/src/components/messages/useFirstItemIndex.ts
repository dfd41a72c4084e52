import { useState } from 'react'

export const FIRST_ITEM_INDEX = 100_000

// The list's first index: older items put in front lower it by their count, so the ones in view
// stay put; a list that no longer holds its old first item starts again.
export function useFirstItemIndex<T>(items: readonly T[], idOf: (item: T) => string): number {
  const firstId = items.length > 0 ? idOf(items[0]) : null
  const [anchor, setAnchor] = useState({ firstId, firstItemIndex: FIRST_ITEM_INDEX })
  let firstItemIndex = anchor.firstItemIndex
  if (firstId !== anchor.firstId) {
    if (anchor.firstId !== null) {
      const n = items.findIndex((item) => idOf(item) === anchor.firstId)
      firstItemIndex = n > 0 ? anchor.firstItemIndex - n : FIRST_ITEM_INDEX
    }
    setAnchor({ firstId, firstItemIndex })
  }
  return firstItemIndex
}
