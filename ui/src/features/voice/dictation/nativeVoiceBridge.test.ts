import { describe, expect, it, vi } from 'vitest'
import { NativeVoiceBridge, nativeVoiceSettings, type NativeVoiceSettings } from './nativeVoiceBridge'

// A shell whose answers the test releases one by one; `refuse` lists commands that fail.
function fakeShell(refuse: Record<string, string> = {}) {
  const sent: Array<[string, unknown]> = []
  const waiting: Array<() => void> = []
  const shell = {
    invoke: vi.fn((cmd: string, args?: Record<string, unknown>) => {
      sent.push([cmd, args])
      return new Promise<unknown>((resolve, reject) => {
        waiting.push(() => (refuse[cmd] ? reject(refuse[cmd]) : resolve(null)))
      })
    }),
  }
  const answer = async () => {
    await Promise.resolve()
    waiting.shift()?.()
    for (let i = 0; i < 5; i++) await Promise.resolve()
  }
  const answerAll = async (bridge: NativeVoiceBridge) => {
    for (let i = 0; i < 20 && (waiting.length > 0 || i < 2); i++) await answer()
    await bridge.settled()
  }
  return { shell, sent, answer, answerAll }
}

const log = { info: vi.fn(), warn: vi.fn() }
const on = (shortcut = 'alt+shift+v', mode = 'toggle'): NativeVoiceSettings => ({ enabled: true, shortcut, mode })
const off = (shortcut = 'alt+shift+v', mode = 'toggle'): NativeVoiceSettings => ({ enabled: false, shortcut, mode })

describe('nativeVoiceSettings', () => {
  it.each([
    [undefined, { enabled: false, shortcut: 'alt+shift+v', mode: 'toggle' }],
    [
      { globalVoiceEnabled: 'yes', globalVoiceHotkey: '  ', globalVoiceMode: 3 },
      { enabled: false, shortcut: 'alt+shift+v', mode: 'toggle' },
    ],
    [
      { globalVoiceEnabled: true, globalVoiceHotkey: 'control+alt+KeyR', globalVoiceMode: 'push-to-talk' },
      { enabled: true, shortcut: 'control+alt+KeyR', mode: 'push-to-talk' },
    ],
  ])('reads %j as %j', (speech, expected) => {
    expect(nativeVoiceSettings(speech)).toEqual(expected)
  })
})

describe('NativeVoiceBridge', () => {
  it('goes off -> starting -> on with one start, then sends only updates and one shutdown', async () => {
    const { shell, sent, answerAll } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    expect(bridge.state).toBe('off')
    bridge.apply(on())
    expect(bridge.state).toBe('starting')
    await answerAll(bridge)
    expect(bridge.state).toBe('on')
    bridge.apply(on('shift+alt+KeyV'))
    bridge.apply(on('shift+alt+KeyV', 'push-to-talk'))
    bridge.apply(on('shift+alt+KeyV', 'push-to-talk'))
    await answerAll(bridge)
    bridge.apply(off('shift+alt+KeyV', 'push-to-talk'))
    await answerAll(bridge)
    expect(bridge.state).toBe('off')
    expect(sent).toEqual([
      ['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }],
      ['update_voice_hotkey', { shortcut: 'shift+alt+KeyV' }],
      ['update_voice_mode', { mode: 'push-to-talk' }],
      ['shutdown_native_voice', undefined],
    ])
  })

  it('a stop while starting is honoured when the start answers', async () => {
    const { shell, sent, answerAll, answer } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on())
    await answer() // lets the start go out, still unanswered
    expect(sent).toEqual([['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }]])
    bridge.apply(off())
    expect(bridge.state).toBe('off')
    await answerAll(bridge)
    expect(bridge.state).toBe('off')
    expect(sent.map(([cmd]) => cmd)).toEqual(['init_native_voice', 'shutdown_native_voice'])
  })

  it('off and on again while starting: the late shutdown goes before the new start', async () => {
    const { shell, sent, answerAll, answer } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on())
    await answer()
    bridge.apply(off())
    bridge.apply(on('control+KeyD'))
    await answerAll(bridge)
    expect(bridge.state).toBe('on')
    expect(sent).toEqual([
      ['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }],
      ['shutdown_native_voice', undefined],
      ['init_native_voice', { shortcut: 'control+KeyD', mode: 'toggle' }],
    ])
  })

  it('a stop before the start went out sends nothing at all', async () => {
    const { shell, sent, answerAll } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on())
    bridge.dispose()
    await answerAll(bridge)
    expect(sent).toEqual([])
  })

  it('a hotkey changed while starting follows once the start succeeded', async () => {
    const { shell, sent, answerAll, answer } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on())
    await answer()
    bridge.apply(on('control+alt+KeyR'))
    await answerAll(bridge)
    expect(sent).toEqual([
      ['init_native_voice', { shortcut: 'alt+shift+v', mode: 'toggle' }],
      ['update_voice_hotkey', { shortcut: 'control+alt+KeyR' }],
    ])
  })

  it('a refused start sends no updates; fixing the hotkey does not retry, off and on does', async () => {
    const { shell, sent, answerAll } = fakeShell({ init_native_voice: 'unknown key: keyä' })
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on('alt+Keyä'))
    await answerAll(bridge)
    expect(bridge.state).toBe('off')
    expect(log.warn).toHaveBeenCalledWith('[global-voice] Failed to initialize native voice:', 'unknown key: keyä')
    bridge.apply(on('alt+KeyA'))
    bridge.apply(on('alt+KeyA', 'push-to-talk'))
    await answerAll(bridge)
    expect(sent.map(([cmd]) => cmd)).toEqual(['init_native_voice'])
    bridge.apply(off('alt+KeyA'))
    bridge.apply(on('alt+KeyA'))
    await answerAll(bridge)
    expect(sent.at(-1)).toEqual(['init_native_voice', { shortcut: 'alt+KeyA', mode: 'toggle' }])
    // Never on, so switching off sends no shutdown.
    bridge.apply(off('alt+KeyA'))
    await answerAll(bridge)
    expect(sent.map(([cmd]) => cmd)).toEqual(['init_native_voice', 'init_native_voice'])
  })

  it('a refused hotkey update is logged, and setting the old value again is sent', async () => {
    const { shell, sent, answerAll } = fakeShell()
    const bridge = new NativeVoiceBridge(shell, log, { tail: Promise.resolve() })
    bridge.apply(on('alt+KeyA'))
    await answerAll(bridge)
    shell.invoke.mockImplementationOnce(async (cmd: string, args?: Record<string, unknown>) => {
      sent.push([cmd, args])
      throw 'unknown key: numpad7'
    })
    bridge.apply(on('alt+Numpad7'))
    await answerAll(bridge)
    expect(log.warn).toHaveBeenCalledWith('[global-voice] Failed to update hotkey:', 'unknown key: numpad7')
    bridge.apply(on('alt+KeyA'))
    await answerAll(bridge)
    expect(sent.slice(1)).toEqual([
      ['update_voice_hotkey', { shortcut: 'alt+Numpad7' }],
      ['update_voice_hotkey', { shortcut: 'alt+KeyA' }],
    ])
  })

  it('a bridge that replaces a disposed one waits for its late shutdown', async () => {
    const { shell, sent, answerAll, answer } = fakeShell()
    const queue = { tail: Promise.resolve() }
    const first = new NativeVoiceBridge(shell, log, queue)
    first.apply(on())
    await answer()
    first.dispose()
    const second = new NativeVoiceBridge(shell, log, queue)
    second.apply(on())
    await answerAll(second)
    expect(second.state).toBe('on')
    expect(sent.map(([cmd]) => cmd)).toEqual(['init_native_voice', 'shutdown_native_voice', 'init_native_voice'])
  })
})
