import { i18n } from '../../lib/i18n'

// Labels of the settings navigation that the shared table does not hold yet. Merged under the
// existing texts without replacing any of them.
const texts = {
  'en-US': {
    common: { back: 'Back' },
    settings: {
      tabs: {
        general: 'General',
        agents: 'Agents',
        integrations: 'Integrations',
        voice: 'Voice',
        llm: 'Local LLM',
        shortcuts: 'Shortcuts',
        remote: 'Phone Remote',
        assistants: 'Assistants',
        privacy: 'Privacy',
        advanced: 'Advanced',
        about: 'About',
      },
    },
  },
  'zh-CN': {
    common: { back: '返回' },
    settings: {
      tabs: {
        general: '通用',
        agents: '智能体',
        integrations: '集成',
        voice: '语音',
        llm: '本地模型',
        shortcuts: '快捷键',
        remote: '手机远程',
        assistants: '助手',
        privacy: '隐私',
        advanced: '高级',
        about: '关于',
      },
    },
  },
} as const

export function addSettingsTexts(): void {
  for (const [language, bundle] of Object.entries(texts)) {
    i18n.addResourceBundle(language, 'translation', bundle, true, false)
  }
}

addSettingsTexts()
