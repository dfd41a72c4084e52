export type Language = 'en-US' | 'zh-CN'

export const LANGUAGE_STORAGE_KEY = 'kova-language'
export const FALLBACK_LANGUAGE: Language = 'en-US'

export function detectLanguage(): Language {
  const browser = typeof navigator !== 'undefined' ? (navigator.language ?? '') : ''
  return browser.startsWith('zh') ? 'zh-CN' : 'en-US'
}

export function readStoredLanguage(): string | null {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_STORAGE_KEY)
    return stored ? stored : null
  } catch {
    return null
  }
}

// A stored language is taken as it is; unknown ones show the fallback texts.
export function startLanguage(): string {
  return readStoredLanguage() ?? detectLanguage()
}
