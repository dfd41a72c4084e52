import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../lib/i18n'
import { bridge } from '../../../lib/protocol'
import { DEFAULT_SHORTCUTS, handleGlobalShortcut, type GlobalShortcutContext } from '../../../lib/shortcuts'
import '../../../store/appStore'
import { fakeClockUser } from '../../../testing/fakeClock'
import { scriptBridge, type ScriptedBridge } from '../../../testing/scriptedBridge'
import { ShortcutsTab } from './ShortcutsTab'

let peer: ScriptedBridge

const pushConfig = (config: Record<string, unknown>) => act(() => bridge.handleIncoming({ kind: 'event', channel: 'config.onConfig', data: config }))
const written = () => peer.params('config.set').map((p) => p!.value as typeof DEFAULT_SHORTCUTS)
const row = (action: string) => document.querySelector<HTMLElement>(`[data-shortcut-action="${action}"]`)!
const chips = (action: string) => [...row(action).querySelectorAll<HTMLElement>('[data-binding-chip]')].map((c) => c.textContent)

beforeEach(() => {
  peer = scriptBridge({ unanswered: 'null' })
  pushConfig({})
})

afterEach(async () => {
  cleanup()
  peer.detach()
  await i18n.changeLanguage('en-US')
})

describe('ShortcutsTab', () => {
  it.each([
    ['en-US', 'Keyboard Shortcuts', 'Press a key...', 'Toggle Sidebar', 'Saved'],
    ['zh-CN', '键盘快捷键', '请按下按键...', '切换侧边栏', '已保存'],
  ])('in %s: shows the defaults and replaces a binding from a key press, writing every list', async (language, title, pressKey, label, saved) => {
    await i18n.changeLanguage(language)
    render(<ShortcutsTab setActiveTab={() => {}} />)
    expect(screen.getByText(title)).toBeTruthy()
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true')
    expect(within(row('toggleSidebar')).getByText(label)).toBeTruthy()
    expect(chips('toggleSidebar')).toEqual(['Ctrl+B'])

    await userEvent.click(within(row('toggleSidebar')).getByText('Ctrl+B'))
    expect(chips('toggleSidebar')).toEqual([pressKey])
    // Shift alone records nothing; capture goes on.
    fireEvent.keyDown(window, { key: 'Shift', shiftKey: true })
    expect(peer.sent).toHaveLength(0)
    fireEvent.keyDown(window, { key: 'J', ctrlKey: true, shiftKey: true })
    expect(chips('toggleSidebar')).toEqual(['Ctrl+Shift+J'])
    expect(within(row('toggleSidebar')).getByText(saved)).toBeTruthy()
    const [value] = written()
    expect(value.enabled).toBe(true)
    expect(value.bindings.toggleSidebar).toEqual([{ key: 'j', mod: true, shift: true }])
    expect(Object.keys(value.bindings).sort()).toEqual(Object.keys(DEFAULT_SHORTCUTS.bindings).sort())
  })

  it('Escape keeps a binding that is being replaced, but is recorded for a new one', async () => {
    render(<ShortcutsTab setActiveTab={() => {}} />)
    await userEvent.click(within(row('newTab')).getByText('Ctrl+T'))
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(chips('newTab')).toEqual(['Ctrl+T'])
    expect(peer.sent).toHaveLength(0)

    // closePreview has no key: the plus button gives it one, still without a remove button.
    expect(chips('closePreview')).toEqual([])
    await userEvent.click(within(row('closePreview')).getByRole('button', { name: 'Add binding' }))
    expect(chips('closePreview')).toEqual(['Press a key...'])
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(chips('closePreview')).toEqual(['Escape'])
    expect(within(row('closePreview')).queryByRole('button', { name: 'Remove' })).toBeNull()
    expect(written()[0].bindings.closePreview).toEqual([{ key: 'Escape' }])
  })

  it('removes one of two bindings; a configured list shows, the rest are defaults', async () => {
    pushConfig({ shortcuts: { bindings: { voiceToggle: [{ key: 'k' }, { key: 'j' }] } } })
    render(<ShortcutsTab setActiveTab={() => {}} />)
    expect(chips('voiceToggle')).toEqual(['K', 'J'])
    expect(chips('closeTab')).toEqual(['Ctrl+W'])
    await userEvent.click(within(row('voiceToggle')).getAllByRole('button', { name: 'Remove' })[0])
    expect(chips('voiceToggle')).toEqual(['J'])
    expect(within(row('voiceToggle')).queryByRole('button', { name: 'Remove' })).toBeNull()
    expect(written()[0].bindings).toMatchObject({ voiceToggle: [{ key: 'j' }], closeTab: [{ key: 'w', mod: true }], toggleTerminal: [{ key: '`', mod: true }] })
  })

  it('a new configuration replaces what is shown; the switch and reset write whole values', async () => {
    // "Saved" shows for a while of the page's clock.
    const user = fakeClockUser()
    render(<ShortcutsTab setActiveTab={() => {}} />)
    await user.click(screen.getByRole('switch'))
    expect(written()[0]).toEqual({ enabled: false, bindings: DEFAULT_SHORTCUTS.bindings })
    expect(screen.getByText('Saved')).toBeTruthy()
    pushConfig({ shortcuts: { enabled: false, bindings: { focusInput: [{ key: 'i', mod: true }] } } })
    expect(chips('focusInput')).toEqual(['Ctrl+I'])
    await user.click(screen.getByRole('button', { name: 'Reset to defaults' }))
    expect(written()[1]).toEqual(DEFAULT_SHORTCUTS)
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true')
    expect(chips('focusInput')).toEqual(['Ctrl+L'])
  })

  it('no shortcut fires while a key is being captured', async () => {
    const onToggleSidebar = vi.fn()
    const ctx = { shortcuts: DEFAULT_SHORTCUTS, pendingPermissions: [], onToggleSidebar } as unknown as GlobalShortcutContext
    const global = (event: KeyboardEvent) => handleGlobalShortcut(event, ctx)
    window.addEventListener('keydown', global, true)
    try {
      render(<ShortcutsTab setActiveTab={() => {}} />)
      await userEvent.click(within(row('newTab')).getByText('Ctrl+T'))
      fireEvent.keyDown(window, { key: 'b', ctrlKey: true })
      expect(onToggleSidebar).not.toHaveBeenCalled()
      expect(chips('newTab')).toEqual(['Ctrl+B'])
      fireEvent.keyDown(window, { key: 'b', ctrlKey: true })
      expect(onToggleSidebar).toHaveBeenCalledTimes(1)
    } finally {
      window.removeEventListener('keydown', global, true)
    }
  })
})
