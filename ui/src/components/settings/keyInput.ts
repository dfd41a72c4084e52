// Keys are often pasted from web pages or chat messages with full-width
// characters, line breaks or invisible characters; none of them can be part of
// a key, so they are dropped while the user types.
const WHITE_SPACE = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/g
const ZERO_WIDTH = /\u200b|\u200c|\u200d|\ufeff/g

export function normalizeKeyInput(text: string): string {
  return text.normalize('NFKC').replace(WHITE_SPACE, '').replace(ZERO_WIDTH, '')
}
