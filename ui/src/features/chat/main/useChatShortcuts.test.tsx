import { act, cleanup, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { appStore } from '../../../store'
import { useChatShortcuts } from './useChatShortcuts'

const press = (key: string, mods: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods })
  window.dispatchEvent(event)
  return event
}
const collapsed = () => appStore.getSnapshot().ui.sidebarCollapsed
const pushConfig = (config: Record<string, unknown>) => act(() => bridge.handleIncoming({ kind: 'event', channel: 'config.onConfig', data: config }))

afterEach(() => {
  cleanup()
  if (collapsed()) act(() => appStore.actions.toggleSidebar())
})

describe('useChatShortcuts', () => {
  it('follows the configured binding of the sidebar toggle and leaves unwired keys alone', () => {
    pushConfig({})
    renderHook(() => useChatShortcuts())
    act(() => void press('b', { ctrlKey: true }))
    expect(collapsed()).toBe(true)
    expect(press('w', { ctrlKey: true }).defaultPrevented).toBe(false)

    pushConfig({ shortcuts: { enabled: true, bindings: { toggleSidebar: [{ key: 'j', mod: true, shift: true }] } } })
    act(() => void press('b', { ctrlKey: true }))
    expect(collapsed()).toBe(true)
    act(() => void press('J', { ctrlKey: true, shiftKey: true }))
    expect(collapsed()).toBe(false)

    pushConfig({ shortcuts: { enabled: false, bindings: 'broken' } })
    act(() => void press('b', { ctrlKey: true }))
    expect(collapsed()).toBe(false)
  })
})
