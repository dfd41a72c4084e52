import i18next from 'i18next'
import { initReactI18next } from 'react-i18next'
import enUS from './locales/en-US.json'
import { FALLBACK_LANGUAGE, LANGUAGE_STORAGE_KEY, startLanguage } from './language'

// The fallback's texts come with the page; every other language is a chunk of its own, loaded
// only when it is in use (the start language before the page's first render: the page's
// bootstrap waits for `translationsReady`).
const otherLanguages: Record<string, () => Promise<{ default: object }>> = {
  'zh-CN': () => import('./locales/zh-CN.json'),
}

export const i18n = i18next.createInstance()
const loaded = new Set<string>()

async function loadLanguage(language: string): Promise<void> {
  const load = otherLanguages[language]
  if (!load || loaded.has(language)) return
  try {
    // Over texts others added for the language meanwhile, keeping the ones the table lacks.
    i18n.addResourceBundle(language, 'translation', (await load()).default, true, true)
    loaded.add(language)
  } catch {
    // Without its chunk the fallback texts show.
  }
}

// The page says which language it shows, so the system picks the fonts of that language (Han
// characters differ between Chinese and Japanese fonts) and screen readers read it right.
const markPageLanguage = (language: string) => {
  if (typeof document !== 'undefined' && language) document.documentElement.lang = language
}
i18n.on('languageChanged', markPageLanguage)

const start = startLanguage()
void i18n.use(initReactI18next).init({
  resources: { [FALLBACK_LANGUAGE]: { translation: enUS } },
  lng: start,
  fallbackLng: FALLBACK_LANGUAGE,
  initAsync: false,
  // Views insert texts as plain text, so values must stay unescaped here.
  interpolation: { escapeValue: false },
  returnNull: false,
})
// No top-level await here: while a module's imports wait on one, WebKit resolves a second
// import() of that module before its body has run, and the page imports its root twice (the early
// fetch and the entry), so the first render would reach components whose imports are still unset.
export const translationsReady: Promise<void> = loadLanguage(start)

// Whoever switches the language, its texts are there first.
const switchLanguage = i18n.changeLanguage.bind(i18n)
i18n.changeLanguage = async (language, callback) => {
  if (language) await loadLanguage(language)
  return switchLanguage(language, callback)
}

export async function setLanguage(language: string): Promise<void> {
  await i18n.changeLanguage(language)
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language)
  } catch {
    // Storage may be unavailable; the switch itself still holds for this page.
  }
}
