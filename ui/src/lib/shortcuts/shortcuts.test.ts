import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  DEFAULT_SHORTCUTS,
  findMatchingBinding,
  formatShortcut,
  matchesBinding,
  needsEditableGuard,
  permissionShortcutLabels,
  resolveShortcuts,
  shortcutHint,
  type ShortcutBinding,
} from './shortcuts'
import { handleGlobalShortcut, type GlobalShortcutContext } from './useGlobalShortcuts'
import { isMacPlatform, normalizeArch, platformFromUserAgent } from '../platform/platform'

function key(k: string, mods: Partial<Record<'ctrl' | 'meta' | 'shift' | 'alt', boolean>> = {}) {
  return new KeyboardEvent('keydown', {
    key: k,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
    bubbles: true,
    cancelable: true,
  })
}

describe('platform on Linux', () => {
  it('is read from the user agent outside the shell and Ctrl is the mod key', () => {
    expect(navigator.userAgent.toLowerCase()).toContain('linux')
    expect(platformFromUserAgent()).toBe('linux')
    expect(isMacPlatform()).toBe(false)
  })

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['', 'linux'],
  ])('user agent %s reads as %s', (ua, platform) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
    expect(platformFromUserAgent()).toBe(platform)
  })

  it.each([
    ['arm64', 'arm64'],
    ['aarch64', 'arm64'],
    ['x64', 'x64'],
    ['x86_64', 'x64'],
    ['ia32', undefined],
    [null, undefined],
  ])('normalizeArch(%s) = %s', (input, out) => {
    expect(normalizeArch(input)).toBe(out)
  })
})

describe('matching on Linux', () => {
  const closeTab: ShortcutBinding = { key: 'w', mod: true }
  const voice: ShortcutBinding = { key: 'v' }
  it.each([
    ['Ctrl+W closes', key('w', { ctrl: true }), closeTab, true],
    ['Ctrl+Shift+W (upper-case key) does not', key('W', { ctrl: true, shift: true }), closeTab, false],
    ['Ctrl+Alt+W does not', key('w', { ctrl: true, alt: true }), closeTab, false],
    ['Meta+W is not the mod key', key('w', { meta: true }), closeTab, false],
    ['plain W does not', key('w'), closeTab, false],
    ['Meta+V matches the plain V binding', key('v', { meta: true }), voice, true],
    ['upper-case V matches ignoring case', key('V'), voice, true],
    ['Ctrl+V does not match plain V', key('v', { ctrl: true }), voice, false],
  ])('%s', (_name, event, binding, expected) => {
    expect(matchesBinding(event, binding)).toBe(expected)
  })

  it('on macOS Cmd is the mod key and Ctrl is not', () => {
    expect(matchesBinding(key('w', { meta: true }), closeTab, true)).toBe(true)
    expect(matchesBinding(key('w', { ctrl: true }), closeTab, true)).toBe(false)
  })

  it('findMatchingBinding returns the first matching binding', () => {
    const list = DEFAULT_SHORTCUTS.bindings.voiceToggle
    expect(findMatchingBinding(key('v', { ctrl: true, shift: true }), list)).toBe(list[1])
    expect(findMatchingBinding(key('x'), list)).toBeUndefined()
  })
})

describe('labels', () => {
  it.each([
    [{ key: 'v', mod: true, shift: true }, 'Ctrl+Shift+V', '⌘⇧V'],
    [{ key: 'Enter' }, 'Enter', 'Enter'],
    [{ key: 'Enter', mod: true }, 'Ctrl+Enter', '⌘Enter'],
    [{ key: '\\', mod: true }, 'Ctrl+\\', '⌘\\'],
    [{ key: '1', mod: true }, 'Ctrl+1', '⌘1'],
  ])('formatShortcut(%j) is %s on Linux and %s on macOS', (binding, linux, mac) => {
    expect(formatShortcut(binding)).toBe(linux)
    expect(formatShortcut(binding, true)).toBe(mac)
  })

  it.each([
    ['toggleSidebar', DEFAULT_SHORTCUTS, ' (Ctrl+B)'],
    ['closePreview', DEFAULT_SHORTCUTS, ''],
    ['toggleSidebar', { ...DEFAULT_SHORTCUTS, enabled: false }, ''],
    ['closeTab', resolveShortcuts({ enabled: true, bindings: { closeTab: [] } }), ''],
  ] as const)('shortcutHint(%s)', (action, shortcuts, hint) => {
    expect(shortcutHint(action, shortcuts)).toBe(hint)
  })

  it('permission labels: one per kind, the first option only', () => {
    const options = [{ kind: 'allow_once' }, { kind: 'allow_once' }, { kind: 'allow_always' }, { kind: 'reject_once' }, {}, { kind: 'other' }]
    expect(permissionShortcutLabels(options, DEFAULT_SHORTCUTS)).toEqual(['Enter', undefined, 'Ctrl+Enter', 'Escape', undefined, undefined])
    expect(permissionShortcutLabels(options, { ...DEFAULT_SHORTCUTS, enabled: false })).toEqual(options.map(() => undefined))
  })

  it.each([
    ['while text is typed the plain Enter gets no label', DEFAULT_SHORTCUTS, [undefined, 'Ctrl+Enter', 'Escape']],
    [
      'a second binding that works is shown instead',
      resolveShortcuts({ bindings: { approveOnce: [{ key: 'Enter' }, { key: 'y', mod: true }] } }),
      ['Ctrl+Y', 'Ctrl+Enter', 'Escape'],
    ],
  ])('permission labels: %s', (_name, shortcuts, labels) => {
    const options = [{ kind: 'allow_once' }, { kind: 'allow_always' }, { kind: 'reject_once' }]
    expect(permissionShortcutLabels(options, shortcuts, false, true)).toEqual(labels)
  })

  it.each([
    [{ key: 'v' }, true],
    [{ key: 'Enter' }, true],
    [{ key: 'v', mod: true }, false],
    [{ key: 'F5' }, false],
    [{ key: 'F12' }, false],
    [{ key: 'Escape' }, false],
    [{ key: 'Tab' }, false],
    [{ key: 'F' }, true],
  ])('needsEditableGuard(%j) = %s', (binding, expected) => {
    expect(needsEditableGuard(binding)).toBe(expected)
  })
})

describe('resolveShortcuts', () => {
  it.each([
    ['nothing configured', undefined, DEFAULT_SHORTCUTS],
    ['an emptied action', { enabled: true, bindings: { closeTab: [] } }, { enabled: true, bindings: { ...DEFAULT_SHORTCUTS.bindings, closeTab: [] } }],
    [
      'a replaced action',
      { bindings: { newTab: [{ key: 'n', mod: true }] } },
      { enabled: true, bindings: { ...DEFAULT_SHORTCUTS.bindings, newTab: [{ key: 'n', mod: true }] } },
    ],
    ['disabled', { enabled: false, bindings: {} }, { enabled: false, bindings: DEFAULT_SHORTCUTS.bindings }],
  ])('%s', (_name, configured, expected) => {
    expect(resolveShortcuts(configured)).toEqual(expected)
  })

  it('lists the default actions in order with lower-case letters', () => {
    expect(Object.keys(DEFAULT_SHORTCUTS.bindings)).toEqual([
      'voiceToggle',
      'modeCycle',
      'approveOnce',
      'approveAlways',
      'rejectOnce',
      'closeTab',
      'newTab',
      'workspaceNewTab',
      'switchTab1',
      'switchTab2',
      'switchTab3',
      'switchTab4',
      'switchTab5',
      'switchTab6',
      'switchTab7',
      'switchTab8',
      'switchTab9',
      'toggleSidebar',
      'toggleTerminal',
      'togglePreview',
      'closePreview',
      'focusInput',
      'stopStreaming',
    ])
    expect(DEFAULT_SHORTCUTS.bindings.toggleTerminal).toEqual([{ key: '`', mod: true }])
  })
})

describe('global key handler on Linux', () => {
  function context(over: Partial<GlobalShortcutContext> = {}) {
    const calls: string[] = []
    const rec =
      (name: string) =>
      (...args: unknown[]) =>
        calls.push(args.length ? `${name}:${args.join(',')}` : name)
    const ctx: GlobalShortcutContext = {
      shortcuts: DEFAULT_SHORTCUTS,
      activeSessionId: 's1',
      pendingPermissions: [],
      respondToPermission: rec('respond'),
      recorder: { state: 'idle', start: rec('start'), stop: rec('stop'), cancel: rec('cancel') },
      canRecord: true,
      isTranscribing: false,
      isSessionProcessing: false,
      onStopStreaming: rec('stopStreaming'),
      isPreviewOpen: false,
      onClosePreview: rec('closePreview'),
      onTogglePreview: rec('togglePreview'),
      onCloseTab: rec('closeTab'),
      currentModes: null,
      setMode: rec('setMode'),
      currentConfigOptions: null,
      setConfigOption: rec('setOption'),
      onNewTab: rec('newTab'),
      onWorkspaceNewTab: rec('workspaceNewTab'),
      onSwitchTab: rec('switchTab'),
      onToggleSidebar: rec('toggleSidebar'),
      onToggleTerminal: rec('toggleTerminal'),
      onFocusInput: rec('focusInput'),
      ...over,
    }
    return { ctx, calls }
  }
  const permission = {
    requestId: 'r1',
    sessionId: 's1',
    options: [
      { optionId: 'o1', kind: 'allow_once' },
      { optionId: 'o2', kind: 'allow_always' },
      { optionId: 'o3', kind: 'reject_once' },
    ],
  }

  afterEach(() => {
    document.body.innerHTML = ''
  })

  type Case = [string, KeyboardEvent, Partial<GlobalShortcutContext>, string[], boolean, (() => void)?]
  const focusComposer = () => {
    const ta = document.createElement('textarea')
    document.body.append(ta)
    ta.focus()
  }
  const typeInComposer = () => {
    const ta = document.createElement('textarea')
    ta.value = 'half a sentence'
    document.body.append(ta)
    ta.focus()
  }
  const openLayer = (role: string) => () => {
    const d = document.createElement('div')
    d.setAttribute('role', role)
    d.setAttribute('data-state', 'open')
    document.body.append(d)
  }
  const openDialog = openLayer('dialog')
  const cases: Case[] = [
    ['Ctrl+W closes the tab', key('w', { ctrl: true }), {}, ['closeTab'], true],
    ['Ctrl+Alt+W does nothing', key('w', { ctrl: true, alt: true }), {}, [], false],
    ['Enter approves once', key('Enter'), { pendingPermissions: [permission] }, ['respond:r1,o1'], true],
    ['Ctrl+Enter approves always', key('Enter', { ctrl: true }), { pendingPermissions: [permission] }, ['respond:r1,o2'], true],
    ['Escape rejects before it stops a response', key('Escape'), { pendingPermissions: [permission], isSessionProcessing: true }, ['respond:r1,o3'], true],
    ['Enter in the composer with text typed does not approve unseen', key('Enter'), { pendingPermissions: [permission] }, [], false, typeInComposer],
    ['Enter in the empty composer approves once', key('Enter'), { pendingPermissions: [permission] }, ['respond:r1,o1'], true, focusComposer],
    [
      'Ctrl+Enter in the composer still approves always',
      key('Enter', { ctrl: true }),
      { pendingPermissions: [permission] },
      ['respond:r1,o2'],
      true,
      typeInComposer,
    ],
    ['a request of another session is not answered', key('Enter'), { pendingPermissions: [{ ...permission, sessionId: 's2' }] }, [], false],
    ['Escape with an open dialog is left to the dialog', key('Escape'), { pendingPermissions: [permission] }, [], false, openDialog],
    ...['menu', 'listbox', 'alertdialog'].map((role): Case => [
      `Escape with an open ${role} is left to it`,
      key('Escape'),
      { pendingPermissions: [permission], isSessionProcessing: true },
      [],
      false,
      openLayer(role),
    ]),
    [
      'Escape with a closed menu still rejects',
      key('Escape'),
      { pendingPermissions: [permission] },
      ['respond:r1,o3'],
      true,
      () => {
        openLayer('menu')()
        document.querySelector('[role=menu]')!.setAttribute('data-state', 'closed')
      },
    ],
    ['Escape cancels a recording', key('Escape'), { recorder: { state: 'recording', start() {}, stop() {}, cancel() {} } }, [], true],
    ['Escape stops streaming', key('Escape'), { isSessionProcessing: true }, ['stopStreaming'], true],
    ['Escape alone only stops the default action', key('Escape'), {}, [], true],
    ['V starts recording', key('v'), {}, ['start'], true],
    ['V in the composer is typed', key('v'), {}, [], false, focusComposer],
    ['Ctrl+Shift+V in the composer records', key('V', { ctrl: true, shift: true }), {}, ['start'], true, focusComposer],
    ['V while recording stops', key('v'), { recorder: { state: 'paused', start() {}, stop() {}, cancel() {} } }, [], true],
    ['V while transcribing does nothing', key('v'), { isTranscribing: true }, [], false],
    [
      'Ctrl+Shift+M cycles C to A',
      key('M', { ctrl: true, shift: true }),
      { currentModes: { availableModes: [{ id: 'A' }, { id: 'B' }, { id: 'C' }], currentModeId: 'C' } },
      ['setMode:A'],
      true,
    ],
    [
      'Ctrl+Shift+M with one mode cycles the first select option',
      key('m', { ctrl: true, shift: true }),
      {
        currentModes: { availableModes: [{ id: 'A' }] },
        currentConfigOptions: [
          { id: 'model', category: 'model', type: 'select', options: [{ value: 'x' }, { value: 'y' }], value: 'x' },
          { id: 'effort', category: 'thought', type: 'select', options: [{ value: 1 }, { value: 2 }], value: '2' },
        ],
      },
      ['setOption:effort,1'],
      true,
    ],
    [
      'Ctrl+Shift+M toggles the first toggle option',
      key('m', { ctrl: true, shift: true }),
      {
        currentConfigOptions: [{ id: 'plan', type: 'toggle', value: 'true' }],
      },
      ['setOption:plan,false'],
      true,
    ],
    ['Ctrl+Shift+M with nothing to cycle leaves the key alone', key('m', { ctrl: true, shift: true }), {}, [], false],
    ['Ctrl+3 switches to the third tab', key('3', { ctrl: true }), {}, ['switchTab:2'], true],
    ['Ctrl+Shift+T opens a workspace tab', key('T', { ctrl: true, shift: true }), {}, ['workspaceNewTab'], true],
    ['Ctrl+` toggles the terminal', key('`', { ctrl: true }), {}, ['toggleTerminal'], true],
    ['Ctrl+\\ toggles the preview', key('\\', { ctrl: true }), {}, ['togglePreview'], true],
    ['Ctrl+L focuses the input', key('l', { ctrl: true }), {}, ['focusInput'], true],
    ['Ctrl+B toggles the sidebar', key('b', { ctrl: true }), {}, ['toggleSidebar'], true],
    ['disabled shortcuts ignore everything', key('w', { ctrl: true }), { shortcuts: { ...DEFAULT_SHORTCUTS, enabled: false } }, [], false],
    ['an unbound closeTab does nothing', key('w', { ctrl: true }), { shortcuts: resolveShortcuts({ enabled: true, bindings: { closeTab: [] } }) }, [], false],
  ]
  it.each(cases)('%s', (_name, event, over, expectedCalls, prevented, arrange) => {
    arrange?.()
    const { ctx, calls } = context(over)
    handleGlobalShortcut(event, ctx)
    expect(calls).toEqual(expectedCalls)
    expect(event.defaultPrevented).toBe(prevented)
  })
})
