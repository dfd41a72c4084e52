// Drawing a long text a slice of its pieces at a time, one slice per frame.

// Characters of pieces in the first slice at most, drawn with the text (a text this short is drawn
// at once).
export const FIRST_SLICE_CHARS = 400
// What drawing one slice, its layout included, should take. Its paint and what else the frame does
// come in the same block of the app's engine (some 8 ms more), and a slice now and then takes twice
// its time (a collection): at 24 ms such blocks went past 50 ms.
export const SLICE_MS = 16
export const MIN_SLICE_CHARS = 300
export const MAX_SLICE_CHARS = 20_000

// The end of the slice that starts at piece `from`: whole pieces up to about `chars` characters,
// and at least one.
export function sliceEnd(pieces: readonly string[], from: number, chars: number): number {
  let end = from
  let size = 0
  while (end < pieces.length && (end === from || size + pieces[end].length <= chars)) size += pieces[end++].length
  return end
}

// The size of the next slice, from what the last one of `chars` characters took to draw.
export function nextSliceChars(chars: number, tookMs: number): number {
  const scale = Math.min(2, Math.max(0.25, SLICE_MS / Math.max(tookMs, 0.1)))
  return Math.round(Math.min(MAX_SLICE_CHARS, Math.max(MIN_SLICE_CHARS, chars * scale)))
}

// The first slice of a text drawn over several frames takes the size that slices of any text
// took lately, up to FIRST_SLICE_CHARS; before any was measured it is small, as the parser's code
// runs slowly until it has been used a while.
export const COLD_SLICE_CHARS = 100
let lately = COLD_SLICE_CHARS

export const firstSliceChars = () => Math.min(FIRST_SLICE_CHARS, lately)

// nextSliceChars, remembered for the first slice of the next text.
export function sliceTook(chars: number, tookMs: number): number {
  lately = nextSliceChars(chars, tookMs)
  return lately
}

// Runs `start` after the page has drawn what it has now: a task after the next frame.
export function afterPaint(start: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(start, 0)
  })
  return () => {
    cancelAnimationFrame(frame)
    if (timer !== undefined) clearTimeout(timer)
  }
}
