import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import '../../lib/i18n'
import { i18n } from '../../lib/i18n'
import { bridge } from '../../lib/protocol'
import { readStoredTheme, setTheme } from '../../lib/theme'
import { setTransportMode } from '../../lib/transport/transportMode'
import '../../store/appStore'
import { fakeClockUser } from '../../testing/fakeClock'
import { scriptBridge, type ScriptedBridge } from '../../testing/scriptedBridge'
import { GeneralSettingsTab } from './GeneralSettingsTab'

// jsdom has no layout or pointer capture, which Radix Select uses.
Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

let peer: ScriptedBridge
let user: ReturnType<typeof fakeClockUser>

function pushConfig(config: Record<string, unknown> | null) {
  act(() => bridge.handleIncoming({ kind: 'event', channel: 'config.onConfig', data: config }))
}

const configSets = () => peer.params('config.set')

async function choose(label: string, option: string) {
  await user.click(screen.getByRole('combobox', { name: label }))
  await user.click(await screen.findByRole('option', { name: option }))
}

beforeEach(() => {
  // The "Saved" badges show for a while of the page's clock.
  user = fakeClockUser()
  peer = scriptBridge({ unanswered: 'null' })
  pushConfig({})
})

afterEach(async () => {
  cleanup()
  peer.detach()
  setTransportMode('local')
  setTheme('system')
  localStorage.clear()
  await i18n.changeLanguage('en-US')
})

describe('GeneralSettingsTab', () => {
  it.each([
    ['en-US', { region: 'Network Region', china: 'China', intl: 'International', theme: 'Theme', dark: 'Dark', saved: 'Saved' }],
    ['zh-CN', { region: '网络区域', china: '中国大陆', intl: '国际', theme: '主题', dark: '深色', saved: '已保存' }],
  ])('in %s: region defaults to China, a choice is sent; the theme stays in the page', async (language, text) => {
    await i18n.changeLanguage(language)
    render(<GeneralSettingsTab setActiveTab={() => {}} />)
    expect(screen.getByRole('combobox', { name: text.region }).textContent).toBe(text.china)
    await choose(text.region, text.intl)
    expect(configSets()).toEqual([{ key: 'networkEnvironment', value: 'global' }])
    expect(screen.getAllByText(text.saved)).toHaveLength(1)
    // Still the stored value until the backend sends the new configuration.
    expect(screen.getByRole('combobox', { name: text.region }).textContent).toBe(text.china)
    pushConfig({ networkEnvironment: 'global' })
    expect(screen.getByRole('combobox', { name: text.region }).textContent).toBe(text.intl)

    await choose(text.theme, text.dark)
    expect(readStoredTheme()).toBe('dark')
    expect(configSets()).toHaveLength(1)
  })

  it('switches the whole page language, stores it and sends it', async () => {
    render(<GeneralSettingsTab setActiveTab={() => {}} />)
    expect(screen.getByRole('combobox', { name: 'Language' }).textContent).toBe('English')
    await choose('Language', '简体中文')
    expect(i18n.language).toBe('zh-CN')
    expect(localStorage.getItem('kova-language')).toBe('zh-CN')
    expect(configSets()).toEqual([{ key: 'language', value: 'zh-CN' }])
    expect(screen.getByRole('combobox', { name: '语言' }).textContent).toBe('简体中文')
    expect(screen.getByText('已保存')).toBeTruthy()
  })

  it.each([
    ['spaces with nothing stored', {}, '   ', []],
    ['spaces with a stored value', { defaultCronCwd: '/work' }, '   ', [{ key: 'defaultCronCwd' }]],
    ['no change', { defaultCronCwd: '/work' }, null, []],
    ['the same path with spaces around it', { defaultCronCwd: '/work' }, '  /work ', []],
    ['a new path with spaces around it', {}, '  /srv/app ', [{ key: 'defaultCronCwd', value: '/srv/app' }]],
  ])('working directory: %s', async (_name, config, typed, expected) => {
    pushConfig(config)
    render(<GeneralSettingsTab setActiveTab={() => {}} />)
    const field = screen.getByRole('textbox', { name: 'Default working directory' }) as HTMLInputElement
    await user.click(field)
    if (typed !== null) {
      await user.clear(field)
      await user.type(field, typed)
      expect(configSets()).toEqual([])
    }
    await user.tab()
    expect(configSets()).toEqual(expected)
    expect(screen.queryAllByText('Saved')).toHaveLength(expected.length)
  })

  it('takes a new stored directory into the draft and reads the fields of a fresh or odd config', async () => {
    pushConfig({ networkEnvironment: 42, defaultCronCwd: ['x'] })
    render(<GeneralSettingsTab setActiveTab={() => {}} />)
    const field = screen.getByRole('textbox', { name: 'Default working directory' }) as HTMLInputElement
    expect(field.value).toBe('')
    expect(screen.getByRole('combobox', { name: 'Network Region' }).textContent).toBe('China')
    pushConfig({ defaultCronCwd: '/data' })
    expect(field.value).toBe('/data')
    pushConfig(null)
    expect(field.value).toBe('')
  })

  it.each([
    ['local', '/path/to/project', 'Used when a trigger leaves its working directory blank.'],
    ['remote', '/srv/project', 'Interpreted on the remote sidecar host.'],
  ] as const)('in %s mode shows its placeholder and help, in English in both languages', async (mode, placeholder, help) => {
    act(() => setTransportMode(mode))
    await i18n.changeLanguage('zh-CN')
    render(<GeneralSettingsTab setActiveTab={() => {}} />)
    expect(screen.getByPlaceholderText(placeholder)).toBeTruthy()
    expect(screen.getByText((text) => text.startsWith(help))).toBeTruthy()
    expect(screen.getByText('Scheduled tasks')).toBeTruthy()
  })
})
