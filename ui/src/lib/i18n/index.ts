export { i18n, setLanguage, translationsReady } from './i18n'
export { detectLanguage, startLanguage, LANGUAGE_STORAGE_KEY, FALLBACK_LANGUAGE, type Language } from './language'
