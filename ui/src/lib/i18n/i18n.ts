import i18next from 'i18next'
import { initReactI18next } from 'react-i18next'
import enUS from './locales/en-US.json'
import zhCN from './locales/zh-CN.json'
import { FALLBACK_LANGUAGE, LANGUAGE_STORAGE_KEY, startLanguage } from './language'

export const resources = {
  'en-US': { translation: enUS },
  'zh-CN': { translation: zhCN },
} as const

export const i18n = i18next.createInstance()

void i18n.use(initReactI18next).init({
  resources,
  lng: startLanguage(),
  fallbackLng: FALLBACK_LANGUAGE,
  initAsync: false,
  // Views insert texts as plain text, so values must stay unescaped here.
  interpolation: { escapeValue: false },
  returnNull: false,
})

export async function setLanguage(language: string): Promise<void> {
  await i18n.changeLanguage(language)
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language)
  } catch {
    // Storage may be unavailable; the switch itself still holds for this page.
  }
}
