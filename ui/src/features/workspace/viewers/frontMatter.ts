import { FAILSAFE_SCHEMA, load } from 'js-yaml'

const FRONT_MATTER = /^---\r?\n(?:([\s\S]*?)\r?\n)?---(?:\r?\n|$)/
const COVER_KEYS = ['cover_image', 'cover', 'hero', 'featured_image']

/** Splits YAML front matter off a Markdown text and picks its cover image, if any. */
export function splitFrontMatter(text: string): { body: string; coverImage: string | null } {
  const match = FRONT_MATTER.exec(text)
  if (!match) return { body: text, coverImage: null }
  const body = text.slice(match[0].length)
  let data: unknown
  try {
    data = load(match[1] ?? '', { schema: FAILSAFE_SCHEMA })
  } catch {
    return { body, coverImage: null }
  }
  if (!data || typeof data !== 'object' || Array.isArray(data)) return { body, coverImage: null }
  for (const key of COVER_KEYS) {
    const value = (data as Record<string, unknown>)[key]
    if (typeof value === 'string' && value.trim() !== '') return { body, coverImage: value.trim() }
  }
  return { body, coverImage: null }
}
