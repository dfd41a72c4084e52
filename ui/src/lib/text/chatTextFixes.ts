// Two repairs applied to chat text before it is parsed as Markdown.

const ZWSP = '\u200B'

/** "**x**" glued to CJK text or punctuation does not parse as bold; a zero-width space inside each marker fixes that. */
export function padBoldMarkers<T extends string | null | undefined>(text: T): T {
  if (!text || !text.includes('**')) return text
  return text.replace(/\*\*([^*]+)\*\*/g, `**${ZWSP}$1${ZWSP}**`) as T
}

// The address must start a word: no ASCII letter, digit or underscore before it (CJK text may be).
const URL_BEFORE_CJK =
  /(?<![A-Za-z0-9_])(https?:\/\/[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]+)(?=[\u3000-\u303F\uFF00-\uFFEF\u4E00-\u9FFF\u3040-\u30FF\uAC00-\uD7AF])/gu

/** Ends a bare URL where CJK text follows it directly, so the link does not swallow the sentence. */
export function separateUrlFromCjk<T extends string | null | undefined>(text: T): T {
  if (!text) return text
  return text.replace(URL_BEFORE_CJK, `$1${ZWSP}`) as T
}
