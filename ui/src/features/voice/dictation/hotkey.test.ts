import { describe, expect, it } from 'vitest'
import {
  formatHotkeyString,
  hotkeyCaps,
  hotkeyFromKeyEvent,
  hotkeyKeyLabel,
  isBareHotkeyKey,
  parseHotkeyString,
  usableHotkey,
  type HotkeyKeyEvent,
} from './hotkey'

const hk = (mods: string, key: string) => ({
  shift: mods.includes('S'),
  control: mods.includes('C'),
  alt: mods.includes('A'),
  super: mods.includes('W'),
  key,
})

describe('parseHotkeyString', () => {
  it.each([
    ['', null],
    ['   ', null],
    [undefined, null],
    ['shift+alt+', null],
    ['ctrl+shift', null],
    ['alt+shift+v', hk('AS', 'v')],
    ['shift+alt+KeyV', hk('AS', 'KeyV')],
    [' Control + Alt + KeyR ', hk('CA', 'KeyR')],
    ['shift+super+F9', hk('SW', 'F9')],
    ['option+cmd+Digit1', hk('AW', 'Digit1')],
    ['command+Space', hk('W', 'Space')],
    ['cmdorctrl+KeyJ', hk('C', 'KeyJ')],
    ['CommandOrControl+KeyJ', hk('C', 'KeyJ')],
    ['cmdorcontrol+commandorctrl+KeyJ', hk('C', 'KeyJ')],
    ['alt+KeyA+KeyB', hk('A', 'KeyB')],
    ['rightcontrol', hk('', 'rightcontrol')],
    [' RightSuper ', hk('', 'rightsuper')],
    ['F8', hk('', 'F8')],
  ])('%j reads as %j', (text, expected) => {
    expect(parseHotkeyString(text)).toEqual(expected)
  })

  it('formats modifiers in the order shift, control, alt, super and reads its own output back', () => {
    const all = hk('SCAW', 'KeyK')
    expect(formatHotkeyString(all)).toBe('shift+control+alt+super+KeyK')
    expect(formatHotkeyString(hk('CA', 'KeyR'))).toBe('control+alt+KeyR')
    expect(formatHotkeyString(hk('', 'F8'))).toBe('F8')
    expect(parseHotkeyString(formatHotkeyString(all))).toEqual(all)
  })
})

describe('hotkey labels', () => {
  it.each([
    ['KeyV', 'V'],
    ['keyv', 'V'],
    ['v', 'v'],
    ['Digit1', '1'],
    ['Numpad7', 'Num7'],
    ['NumpadEnter', '↵'],
    ['numpadadd', '+'],
    ['f5', 'F5'],
    ['F12', 'F12'],
    ['ArrowUp', '↑'],
    ['Space', 'Space'],
    ['Escape', 'Esc'],
    ['PageDown', 'PgDn'],
    ['CapsLock', 'Caps'],
    ['Backquote', '`'],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['rightcontrol', 'Right Ctrl'],
    ['rightsuper', 'Right Super'],
    ['IntlRo', 'IntlRo'],
  ])('%s shows as %s', (key, label) => {
    expect(hotkeyKeyLabel(key)).toBe(label)
  })

  it.each([
    ['cmdorctrl+KeyJ', ['Ctrl'], 'J'],
    ['shift+alt+Numpad7', ['Alt', 'Shift'], 'Num7'],
    ['super+shift+alt+control+Tab', ['Ctrl', 'Alt', 'Shift', 'Super'], 'Tab'],
    ['alt+shift+v', ['Alt', 'Shift'], 'v'],
  ])('%s shows the caps %j and %s', (text, modifiers, key) => {
    expect(hotkeyCaps(parseHotkeyString(text)!)).toEqual({ modifiers, key })
  })
})

describe('recording', () => {
  const press = (code: string, mods = '', key = code): HotkeyKeyEvent => ({
    key,
    code,
    shiftKey: mods.includes('S'),
    ctrlKey: mods.includes('C'),
    altKey: mods.includes('A'),
    metaKey: mods.includes('W'),
  })

  it.each([
    ['Alt alone', press('AltLeft', 'A', 'Alt'), { kind: 'ignore' }],
    ['Alt+Shift', press('ShiftLeft', 'AS', 'Shift'), { kind: 'ignore' }],
    ['Super alone', press('MetaLeft', 'W', 'Meta'), { kind: 'ignore' }],
    ['Alt+Shift+V', press('KeyV', 'AS', 'V'), { kind: 'record', value: 'shift+alt+KeyV' }],
    ['Ctrl+Super+K', press('KeyK', 'CW', 'k'), { kind: 'record', value: 'control+super+KeyK' }],
    ['V alone', press('KeyV', '', 'v'), { kind: 'ignore' }],
    ['Space alone', press('Space', '', ' '), { kind: 'ignore' }],
    ['F8 alone', press('F8'), { kind: 'record', value: 'F8' }],
    ['Pause alone', press('Pause'), { kind: 'record', value: 'Pause' }],
    ['Backquote alone', press('Backquote', '', '`'), { kind: 'record', value: 'Backquote' }],
    ['Escape', press('Escape', 'A'), { kind: 'cancel' }],
    ['Ctrl+Digit3', press('Digit3', 'C', '3'), { kind: 'record', value: 'control+Digit3' }],
    // Keys the shell's listener cannot match are not taken.
    ['F13 alone', press('F13'), { kind: 'ignore' }],
    ['Alt+Numpad7', press('Numpad7', 'A', '7'), { kind: 'ignore' }],
    ['Ctrl+Minus', press('Minus', 'C', '-'), { kind: 'ignore' }],
  ])('%s', (_name, event, expected) => {
    expect(hotkeyFromKeyEvent(event)).toEqual(expected)
  })

  it.each([
    ['F1', true],
    ['f24', true],
    ['PrintScreen', true],
    ['scrolllock', true],
    ['Insert', true],
    ['NumLock', true],
    ['CAPSLOCK', true],
    ['Backquote', true],
    ['KeyA', false],
    ['Enter', false],
    ['Fn', false],
  ])('%s is a bare hotkey key: %s', (code, accepted) => {
    expect(isBareHotkeyKey(code)).toBe(accepted)
  })

  it.each([
    ['alt+shift+v', true],
    ['shift+alt+KeyV', true],
    ['rightalt', true],
    ['control+F12', true],
    ['shift+', false],
    ['shift+alt+Numpad7', false],
    ['fn', false],
    ['control+IntlRo', false],
  ])('stored %s is usable: %s', (text, usable) => {
    expect(usableHotkey(text) !== null).toBe(usable)
  })
})
