import { describe, expect, it, vi } from 'vitest'
import { renderHook } from '@testing-library/react'
import { DEFAULT_SHORTCUTS } from './shortcuts'
import { useGlobalShortcuts, type GlobalShortcutContext } from './useGlobalShortcuts'

const noop = () => {}
function ctx(onCloseTab: () => void): GlobalShortcutContext {
  return {
    shortcuts: DEFAULT_SHORTCUTS,
    activeSessionId: null,
    pendingPermissions: [],
    respondToPermission: noop,
    recorder: null,
    canRecord: false,
    isTranscribing: false,
    isSessionProcessing: false,
    onStopStreaming: noop,
    isPreviewOpen: false,
    onClosePreview: noop,
    onTogglePreview: noop,
    onCloseTab,
    currentModes: null,
    setMode: noop,
    onNewTab: noop,
    onWorkspaceNewTab: noop,
    onSwitchTab: noop,
    onToggleSidebar: noop,
    onToggleTerminal: noop,
    onFocusInput: noop,
  }
}

describe('useGlobalShortcuts', () => {
  it('handles keys in the capture phase with the latest context, exclusively, until unmount', () => {
    const first = vi.fn()
    const second = vi.fn()
    const bubbling = vi.fn()
    window.addEventListener('keydown', bubbling)
    const { rerender, unmount } = renderHook(({ c }) => useGlobalShortcuts(c), { initialProps: { c: ctx(first) } })
    rerender({ c: ctx(second) })
    const press = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', ctrlKey: true, bubbles: true, cancelable: true }))
    press()
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    expect(bubbling).not.toHaveBeenCalled()
    unmount()
    press()
    expect(second).toHaveBeenCalledTimes(1)
    expect(bubbling).toHaveBeenCalledTimes(1)
    window.removeEventListener('keydown', bubbling)
  })
})
