import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { setLanguage } from '../../lib/i18n'
import { SettingsDialog } from './SettingsDialog'
import { SaveStatusBadge, McpValidationBanner, SettingsField, SettingsRow } from '../../components/settings/settingsParts'
import { createSettingsDialogStore, settingsDialogStore } from '../../store/settingsDialogStore'
import { readStoredTheme, setTheme, useTheme } from '../../lib/theme'
import { useSaveStatus } from '../../components/settings/useSaveStatus'
import { scriptBridge } from '../../testing/scriptedBridge'

afterEach(() => {
  cleanup()
  act(() => settingsDialogStore.close())
  vi.useRealTimers()
  localStorage.clear()
})

describe('settingsDialogStore', () => {
  it.each([
    ['open while open without a tab changes nothing', [['open', 'general'], ['open']], { open: true, initialTab: 'general', openCount: 1 }, 1],
    ['open with a tab while open restarts there', [['open'], ['open', 'remote']], { open: true, initialTab: 'remote', openCount: 2 }, 2],
    ['close keeps the count', [['open', 'voice'], ['close'], ['close']], { open: false, initialTab: null, openCount: 1 }, 2],
  ] as const)('%s', (_name, calls, expected, notifications) => {
    const store = createSettingsDialogStore()
    const listener = vi.fn()
    store.subscribe(listener)
    for (const [method, tab] of calls as ReadonlyArray<readonly [string, string?]>) {
      if (method === 'open') store.open(tab as never)
      else store.close()
    }
    expect(store.getState()).toEqual(expected)
    expect(listener).toHaveBeenCalledTimes(notifications)
  })
})

describe('SettingsDialog', () => {
  const currentTab = () => document.querySelector('[aria-current="page"]')?.getAttribute('data-tab')
  // The body is a chunk of its own, loaded at the first opening; loaded here ahead, as a page would
  // fetch it, so the opening only waits for React to take it.
  beforeAll(() => import('./SettingsBody'))
  const bodyLoaded = () => waitFor(() => expect(document.querySelector('nav [data-tab]')).toBeTruthy())

  it('a click on Assistants while one of its pages shows returns to its overview', async () => {
    render(<SettingsDialog />)
    act(() => settingsDialogStore.open('assistants'))
    await bodyLoaded()
    await waitFor(() => expect(document.querySelector('[data-assistants-menu]')).toBeTruthy())
    await userEvent.click(document.querySelector('[data-assistants-entry="skills"]')!)
    await waitFor(() => expect(document.querySelector('[data-assistants-menu]')).toBeNull())
    await userEvent.click(document.querySelector('nav [data-tab="assistants"]')!)
    await waitFor(() => expect(document.querySelector('[data-assistants-menu]')).toBeTruthy())
  })

  it('lists the eleven tabs in order, starts on the requested one and restarts on a new open', async () => {
    render(<SettingsDialog />)
    expect(screen.queryByRole('dialog')).toBeNull()
    act(() => settingsDialogStore.open())
    await bodyLoaded()
    const tabs = [...document.querySelectorAll('nav [data-tab]')].map((b) => b.textContent)
    expect(tabs).toEqual(['General', 'Agents', 'Integrations', 'Voice', 'Local LLM', 'Shortcuts', 'Phone Remote', 'Assistants', 'Privacy', 'Advanced', 'About'])
    expect(currentTab()).toBe('general')
    await userEvent.click(screen.getByText('Privacy'))
    expect(currentTab()).toBe('privacy')
    act(() => settingsDialogStore.open())
    expect(currentTab()).toBe('privacy')
    act(() => settingsDialogStore.open('remote'))
    expect(currentTab()).toBe('remote')
    expect(document.querySelector('[data-settings-tab="remote"]')).toBeTruthy()
    await userEvent.keyboard('{Escape}')
    expect(settingsDialogStore.getState().open).toBe(false)
  })

  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['the dialog closed from elsewhere', async () => act(() => settingsDialogStore.close())],
    ['the back button', () => userEvent.click(screen.getByRole('button', { name: 'Back' }))],
    ['another tab', () => userEvent.click(document.querySelector<HTMLElement>('nav [data-tab="privacy"]')!)],
  ])('a working directory typed and left by %s is saved once', async (_name, leave) => {
    const peer = scriptBridge({ unanswered: 'null' })
    try {
      render(<SettingsDialog />)
      act(() => settingsDialogStore.open('general'))
      await bodyLoaded()
      await userEvent.type(screen.getByLabelText('Default working directory'), ' /srv/a ')
      expect(peer.params('config.set')).toEqual([])
      await leave()
      expect(peer.params('config.set')).toEqual([{ key: 'defaultCronCwd', value: '/srv/a' }])
    } finally {
      peer.detach()
    }
  })

  it('an unknown tab shows general; the back button closes', async () => {
    render(<SettingsDialog />)
    act(() => settingsDialogStore.open('nonsense' as never))
    await bodyLoaded()
    expect(currentTab()).toBe('general')
    await userEvent.click(screen.getByRole('button', { name: 'Back' }))
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})

describe('save status', () => {
  it('two triggers 1 s apart keep "saved" until 1.5 s after the second', () => {
    vi.useFakeTimers()
    const { result } = renderHook(() => useSaveStatus())
    act(() => result.current.trigger())
    act(() => vi.advanceTimersByTime(1000))
    act(() => result.current.trigger())
    act(() => vi.advanceTimersByTime(1400))
    expect(result.current.status).toBe('saved')
    act(() => vi.advanceTimersByTime(100))
    expect(result.current.status).toBe('idle')
  })

  it('a rejected promise shows its message for 3 s; reset goes idle at once', async () => {
    vi.useFakeTimers()
    const { result } = renderHook(() => useSaveStatus())
    await act(async () => result.current.triggerAsync(Promise.reject(new Error('disk full'))))
    expect(result.current).toMatchObject({ status: 'error', error: 'disk full' })
    act(() => vi.advanceTimersByTime(2999))
    expect(result.current.status).toBe('error')
    act(() => vi.advanceTimersByTime(1))
    expect(result.current).toMatchObject({ status: 'idle', error: null })
    act(() => result.current.triggerError('x'))
    act(() => result.current.reset())
    expect(result.current.status).toBe('idle')
  })

  it.each([
    ['saving', null, ''],
    ['idle', null, ''],
    ['error', null, ''],
    ['error', '<b>bad</b>', '<b>bad</b>'],
    ['saved', null, 'Saved'],
  ] as const)('badge in %s with %s shows %j', (status, error, text) => {
    const { container } = render(<SaveStatusBadge status={status} error={error} />)
    expect(container.textContent).toBe(text)
    expect(container.querySelector('b')).toBeNull()
  })

  it.each([
    ['no status, no help', undefined, undefined, 'Name', 0],
    ['a saved status beside the label', { status: 'saved' }, undefined, 'NameSaved', 0],
    ['an error beside the label and a help line', { status: 'error', error: 'refused' }, 'Used on start', 'NamerefusedUsed on start', 1],
  ] as const)('a field with %s names its control', (_case, save, help, text, helpLines) => {
    const { container } = render(
      <SettingsField id="f" label="Name" save={save} help={help}>
        <input id="f" />
      </SettingsField>,
    )
    expect(screen.getByLabelText('Name').id).toBe('f')
    expect(container.textContent).toBe(text)
    expect(container.querySelectorAll('p').length).toBe(helpLines)
  })

  it('a row shows its save status beside its label', () => {
    const { container } = render(<SettingsRow label="Theme" save={{ status: 'saved' }} />)
    expect(container.textContent).toBe('ThemeSaved')
  })

  it('the MCP banner lists each issue as text', () => {
    const { container, rerender } = render(<McpValidationBanner issues={[]} />)
    expect(container.textContent).toBe('')
    rerender(
      <McpValidationBanner
        issues={[
          { kind: 'missing_field', field: 'command' },
          { kind: 'bad_transport', value: 'ws' },
        ]}
      />,
    )
    expect([...container.querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Missing required field: command',
      'Invalid transport "ws" (expected stdio, http, or sse)',
    ])
  })

  it('the MCP banner is translated whole, the expected transports included', async () => {
    await act(() => setLanguage('zh-CN'))
    try {
      const { container } = render(<McpValidationBanner issues={[{ kind: 'bad_transport', value: 'ws' }]} />)
      expect(container.querySelector('li')?.textContent).toBe('传输方式 "ws" 非法（应为 stdio / http / sse）')
    } finally {
      await act(() => setLanguage('en-US'))
    }
  })
})

describe('theme', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Dark', 'system'],
    [null, 'system'],
  ])('stored %s reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('kova-theme', stored)
    expect(readStoredTheme()).toBe(expected)
  })

  it('setTheme stores, re-applies and re-renders', () => {
    const apply = vi.fn()
    window.__applyTheme = apply
    const { result } = renderHook(() => useTheme())
    act(() => setTheme('dark'))
    expect(result.current.theme).toBe('dark')
    expect(localStorage.getItem('kova-theme')).toBe('dark')
    expect(apply).toHaveBeenCalledTimes(1)
    delete window.__applyTheme
  })
})
