import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, render } from '@testing-library/react'
import { bridge } from '../../../lib/protocol'
import { setTransportMode } from '../../../lib/transport'
import { invoke } from '../../../shell'
import type { KovaboxGlobal } from '../../../shell/global'
import { GlobalVoiceBridge } from './GlobalVoiceBridge'

// The shell's invoke as it is, watched: outside the shell it rejects, so a bridge that called it
// there would only show in a log line.
vi.mock('../../../shell', async (importOriginal) => {
  const shell = await importOriginal<typeof import('../../../shell')>()
  return { ...shell, invoke: vi.fn(shell.invoke) }
})

function pushConfig(config: unknown) {
  act(() => bridge.handleIncoming({ kind: 'event', channel: 'config.onConfig', data: config }))
}

// The bridge sends its commands one after another: let the answered ones through.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve()
  })
}

// A shell that records the native voice commands the page sends.
function fakeShell(): Array<[string, unknown]> {
  const calls: Array<[string, unknown]> = []
  window.__KOVABOX__ = {
    label: 'main',
    platform: 'linux',
    crashReports: false,
    invoke: vi.fn(async (cmd: string, args?: object) => {
      calls.push([cmd, args])
      return null
    }),
    listen: vi.fn(async () => () => {}),
  } satisfies KovaboxGlobal
  return calls
}

afterEach(() => {
  delete window.__KOVABOX__
  pushConfig(null)
  vi.restoreAllMocks()
  vi.mocked(invoke).mockClear()
})

describe('GlobalVoiceBridge', () => {
  it('follows the speech settings with the native voice commands and stops on unmount', async () => {
    const calls = fakeShell()
    const view = render(<GlobalVoiceBridge />)
    for (const speech of [
      { globalVoiceEnabled: true },
      { globalVoiceEnabled: true, globalVoiceHotkey: 'ctrl+alt+KeyV' },
      { globalVoiceEnabled: true, globalVoiceHotkey: 'ctrl+alt+KeyV', globalVoiceMode: 'push-to-talk' },
      { globalVoiceEnabled: false },
      { globalVoiceEnabled: true },
    ]) {
      pushConfig({ speech })
      await settle()
    }
    view.unmount()
    await settle()
    expect(calls).toEqual([
      ['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }],
      ['update_voice_hotkey', { shortcut: 'ctrl+alt+KeyV' }],
      ['update_voice_mode', { mode: 'push-to-talk' }],
      ['shutdown_native_voice', undefined],
      ['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }],
      ['shutdown_native_voice', undefined],
    ])
  })

  it('is off while a remote sidecar is in use, as the voice tab says, and back with the local settings', async () => {
    const calls = fakeShell()
    const view = render(<GlobalVoiceBridge />)
    try {
      pushConfig({ enabledAgents: [] })
      pushConfig({ speech: { globalVoiceEnabled: true, globalVoiceHotkey: 'ctrl+KeyD' } })
      await settle()
      pushConfig(null)
      act(() => setTransportMode('remote'))
      pushConfig({ speech: { globalVoiceEnabled: true, globalVoiceHotkey: 'alt+KeyR' } })
      await settle()
      expect(calls).toEqual([
        ['init_native_voice', { shortcut: 'ctrl+KeyD', mode: 'toggle' }],
        ['shutdown_native_voice', undefined],
      ])
      // Back home: the local settings kept from before start it again, before the config comes.
      pushConfig(null)
      act(() => setTransportMode('local'))
      await settle()
      expect(calls.at(-1)).toEqual(['init_native_voice', { shortcut: 'ctrl+KeyD', mode: 'toggle' }])
      pushConfig({ speech: { globalVoiceEnabled: false } })
      await settle()
      expect(calls.at(-1)).toEqual(['shutdown_native_voice', undefined])
    } finally {
      act(() => setTransportMode('local'))
      view.unmount()
    }
  })

  it('a page that starts against a remote sidecar starts the native path once it is back on this desktop', async () => {
    const calls = fakeShell()
    act(() => setTransportMode('remote'))
    const view = render(<GlobalVoiceBridge />)
    try {
      pushConfig({ speech: { globalVoiceEnabled: true } })
      await settle()
      expect(calls).toEqual([])
      pushConfig(null)
      act(() => setTransportMode('local'))
      pushConfig({ speech: { globalVoiceEnabled: true, globalVoiceMode: 'push-to-talk' } })
      await settle()
      expect(calls).toEqual([['init_native_voice', { shortcut: 'alt+shift+v', mode: 'push-to-talk' }]])
    } finally {
      act(() => setTransportMode('local'))
      view.unmount()
    }
  })

  it('does nothing outside the shell', async () => {
    const logged = (['info', 'warn', 'error'] as const).map((level) => vi.spyOn(console, level))
    const view = render(<GlobalVoiceBridge />)
    for (const speech of [{ globalVoiceEnabled: true }, { globalVoiceEnabled: true, globalVoiceHotkey: 'ctrl+KeyD' }, { globalVoiceEnabled: false }]) {
      pushConfig({ speech })
      await settle()
    }
    expect(() => view.unmount()).not.toThrow()
    await settle()
    expect(vi.mocked(invoke)).not.toHaveBeenCalled()
    for (const spy of logged) expect(spy).not.toHaveBeenCalled()
  })
})
