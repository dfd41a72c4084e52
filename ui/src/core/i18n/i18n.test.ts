import { afterEach, describe, expect, it, vi } from 'vitest'
import enUS from './locales/en-US.json'
import zhCN from './locales/zh-CN.json'
import { detectLanguage, startLanguage } from './language'

function leaves(tree: object, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === 'string' ? [`${prefix}${k}`] : leaves(v as object, `${prefix}${k}.`),
  )
}

function setNavigatorLanguage(value: string | undefined) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(value as string)
}

afterEach(() => {
  localStorage.clear()
  vi.resetModules()
})

describe('language choice', () => {
  it.each([
    ['zh-TW', null, 'zh-CN'],
    ['zh', null, 'zh-CN'],
    ['en-GB', null, 'en-US'],
    ['', null, 'en-US'],
    [undefined, null, 'en-US'],
    ['fr-FR', null, 'en-US'],
    ['en-US', 'zh-CN', 'zh-CN'],
    ['zh-CN', 'en-US', 'en-US'],
    ['en-US', 'fr', 'fr'],
    ['zh-CN', '', 'zh-CN'],
  ])('browser %s with stored %s starts in %s', (browser, stored, expected) => {
    setNavigatorLanguage(browser)
    if (stored !== null) localStorage.setItem('kova-language', stored)
    expect(startLanguage()).toBe(expected)
    if (stored === null) expect(detectLanguage()).toBe(expected)
  })

  it('switching stores the language after the switch, and a reload keeps it', async () => {
    setNavigatorLanguage('zh-CN')
    const first = await import('./i18n')
    expect(first.i18n.language).toBe('zh-CN')
    await first.setLanguage('en-US')
    expect(localStorage.getItem('kova-language')).toBe('en-US')
    vi.resetModules()
    const second = await import('./i18n')
    expect(second.i18n.language).toBe('en-US')
    expect(second.i18n.t('common.save')).toBe('Save')
  })
})

describe('lookups', () => {
  async function instance(lang: string) {
    localStorage.setItem('kova-language', lang)
    vi.resetModules()
    return (await import('./i18n')).i18n
  }

  it.each([
    ['en-US', 'sidebar.channelMembers', { count: 1 }, '1 member channel'],
    ['en-US', 'sidebar.channelMembers', { count: 3 }, '3 member channel'],
    ['zh-CN', 'sidebar.channelMembers', { count: 1 }, '1 人频道'],
    ['zh-CN', 'sidebar.channelMembers', { count: 3 }, '3 人频道'],
    ['en-US', 'common.status.needs_setup', {}, 'Needs setup'],
    ['en-US', 'common.status', {}, 'Status'],
    ['zh-CN', 'common.status.needs_setup', {}, '需要配置'],
    ['zh-CN', 'common.errors.fileNotFound', { name: '<b>a.txt</b>' }, '文件不存在：<b>a.txt</b>'],
    ['fr', 'common.cancel', {}, 'Cancel'],
    ['zh-CN', 'terminal.toggle', { defaultValue: 'Terminal' }, 'Terminal'],
    ['en-US', 'no.such.key', {}, 'no.such.key'],
    ['en-US', 'chat.sidecarError.dll_missing', {}, 'A required system library is missing. Please reinstall the app or install its missing dependencies.'],
    ['zh-CN', 'chat.sidecarError.dll_missing', {}, '缺少必要的系统库，请重新安装应用或安装缺失的依赖。'],
  ])('%s %s %j gives %s', async (lang, key, options, text) => {
    const i18n = await instance(lang)
    expect(i18n.t(key, options)).toBe(text)
  })

  it('both languages hold every group with the same keys, English having the one plural form more', () => {
    const en = leaves(enUS)
    const zh = leaves(zhCN)
    expect(en.filter((k) => !zh.includes(k))).toEqual(['sidebar.channelMembers_one'])
    expect(zh.filter((k) => !en.includes(k))).toEqual([])
    const groups = ['common', 'chat', 'settings', 'sidebar', 'permissions', 'messages', 'tools', 'voice',
      'integrations', 'remote', 'shortcuts', 'assistants', 'workspace', 'llm', 'channel']
    for (const g of groups) expect(Object.keys(enUS)).toContain(g)
    expect(leaves((enUS as Record<string, object>).common).length).toBe(38)
    expect(leaves((enUS as Record<string, object>).shortcuts).length).toBe(53)
  })
})
