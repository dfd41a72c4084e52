import { describe, expect, it } from 'vitest'
import { DEFAULT_SHORTCUTS, resolveShortcuts } from '../../../lib/shortcuts'
import { SHORTCUT_ACTIONS, bindingFromKeyEvent, withBinding, withoutBinding } from './shortcutCapture'

const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
})

describe('bindingFromKeyEvent', () => {
  it.each([
    ['Shift alone', press('Shift', { shiftKey: true }), false, null],
    ['Control alone', press('Control', { ctrlKey: true }), false, null],
    ['Meta alone', press('Meta', { metaKey: true }), true, null],
    ['Alt alone', press('Alt', { altKey: true }), false, null],
    ['a letter', press('K'), false, { key: 'k' }],
    ['Shift with a letter', press('K', { shiftKey: true }), false, { key: 'k', shift: true }],
    ['Ctrl with a letter elsewhere', press('b', { ctrlKey: true }), false, { key: 'b', mod: true }],
    ['Ctrl with a letter on macOS', press('b', { ctrlKey: true }), true, { key: 'b' }],
    ['Cmd with a letter on macOS', press('b', { metaKey: true }), true, { key: 'b', mod: true }],
    ['Alt dropped', press('x', { altKey: true, ctrlKey: true }), false, { key: 'x', mod: true }],
    ['a key name kept', press('Enter', { ctrlKey: true }), false, { key: 'Enter', mod: true }],
    ['Escape', press('Escape'), false, { key: 'Escape' }],
  ])('%s', (_name, event, isMac, expected) => expect(bindingFromKeyEvent(event, isMac)).toEqual(expected))
})

describe('resolveShortcuts with backend values', () => {
  it('gives the defaults, switched on, for a missing or wrong-typed value', () => {
    for (const value of [undefined, null, 'x', 3, [], { enabled: 'yes', bindings: 'x' }]) {
      expect(resolveShortcuts(value)).toEqual(DEFAULT_SHORTCUTS)
    }
  })

  it("replaces only the configured actions' lists and drops broken entries", () => {
    const read = resolveShortcuts({ enabled: false, bindings: { voiceToggle: [{ key: 'j', mod: true }, 'x', { key: 3 }, null], closeTab: 'nope' } })
    expect(read.enabled).toBe(false)
    expect(read.bindings.voiceToggle).toEqual([{ key: 'j', mod: true }])
    expect(read.bindings.closeTab).toEqual(DEFAULT_SHORTCUTS.bindings.closeTab)
    expect(read.bindings.toggleTerminal).toEqual(DEFAULT_SHORTCUTS.bindings.toggleTerminal)
  })
})

describe('binding lists', () => {
  const list = [{ key: 'a' }, { key: 'b' }]
  it('replaces, appends and removes, keeping the last one', () => {
    expect(withBinding(list, 1, { key: 'c' })).toEqual([{ key: 'a' }, { key: 'c' }])
    expect(withBinding(list, null, { key: 'c' })).toEqual([...list, { key: 'c' }])
    expect(withoutBinding(list, 0)).toEqual([{ key: 'b' }])
    expect(withoutBinding([{ key: 'a' }], 0)).toEqual([{ key: 'a' }])
  })

  it('shows 22 actions and leaves toggleTerminal out', () => {
    expect(SHORTCUT_ACTIONS).toHaveLength(22)
    expect(SHORTCUT_ACTIONS).not.toContain('toggleTerminal')
  })
})
