import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { TooltipProvider } from '../../components/ui'
import { SidebarUpdateButton } from './SidebarUpdateButton'
import type { UpdaterSnapshot } from './updaterState'
import type { UpdaterStore } from './updaterStore'

afterEach(cleanup)

function draw(snapshot: UpdaterSnapshot, collapsed = false) {
  const store = {
    subscribe: () => () => {},
    getState: () => snapshot,
    downloadUpdate: vi.fn(async () => {}),
    installAndRestart: vi.fn(async () => {}),
  } as unknown as UpdaterStore
  const view = render(
    <TooltipProvider>
      <SidebarUpdateButton store={store} collapsed={collapsed} />
    </TooltipProvider>,
  )
  return { view, store, button: view.container.querySelector('button')! }
}

const ids = { installRequestId: 'i', channel: 'stable' as const, version: '1.0.5' }
const available: UpdaterSnapshot = { state: 'available', requestId: 'r', channel: 'stable', version: '1.0.5', checkedAt: 't', source: 'manual' }

describe('SidebarUpdateButton', () => {
  // jsdom reads as Linux, which downloads before installing.
  it.each<[string, UpdaterSnapshot, string, boolean]>([
    ['available', available, 'Download v1.0.5', false],
    ['downloading', { state: 'downloading', ...ids, received: 0, total: null }, 'Downloading…', true],
    ['downloaded', { state: 'downloaded', ...ids }, 'Install & Restart', false],
    ['installing', { state: 'installing', ...ids }, 'Installing…', true],
  ])('%s: label cut at 120 px, its tooltip, a red dot only on an action, a disabled spinning refresh icon when busy', async (_name, snapshot, label, busy) => {
    const { button } = draw(snapshot)
    const text = button.querySelector('span.truncate')!
    expect(text.textContent).toBe(label)
    expect(text.className).toContain('max-w-[120px]')
    expect(button.getAttribute('aria-label')).toBe(label)
    expect(button.disabled).toBe(busy)
    expect(button.querySelector('[data-update-dot]') !== null).toBe(!busy)
    const icon = button.querySelector('svg')!
    expect(icon.classList.contains('animate-spin')).toBe(busy)
    if (busy) expect(icon.classList.contains('lucide-rotate-cw')).toBe(true)
    if (!busy) {
      act(() => button.focus())
      expect((await screen.findByRole('tooltip')).textContent).toBe(label)
    }
  })

  it('collapsed shows the icon only, named and with its tooltip', async () => {
    const { button } = draw({ state: 'downloaded', ...ids }, true)
    expect(button.textContent).toBe('')
    expect(button.querySelector('svg')).not.toBeNull()
    expect(button.querySelector('[data-update-dot]')).not.toBeNull()
    expect(button.getAttribute('aria-label')).toBe('Install & Restart')
    act(() => button.focus())
    expect((await screen.findByRole('tooltip')).textContent).toBe('Install & Restart')
  })

  it('a click acts: download on an available candidate', () => {
    const { button, store } = draw(available)
    act(() => button.click())
    expect(store.downloadUpdate).toHaveBeenCalledTimes(1)
  })
})
