// Global hotkey texts: "shift+alt+KeyV" (modifiers, then a physical key name as the keyboard
// event's `code` gives it) or one preset key id. The shell's listener reads the same texts.

export interface Hotkey {
  shift: boolean
  control: boolean
  alt: boolean
  super: boolean
  key: string
}

export interface HotkeyPreset {
  id: string
  label: string
}

// Single keys that work as a hotkey on their own on this platform.
export const HOTKEY_PRESETS: readonly HotkeyPreset[] = [
  { id: 'rightcontrol', label: 'Right Ctrl' },
  { id: 'rightshift', label: 'Right Shift' },
  { id: 'rightalt', label: 'Right Alt' },
  { id: 'rightsuper', label: 'Right Super' },
]

const MODIFIER_LABELS = { control: 'Ctrl', alt: 'Alt', shift: 'Shift', super: 'Super' } as const
export const MODIFIER_ORDER = ['control', 'alt', 'shift', 'super'] as const

const KEY_LABELS: Record<string, string> = {
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  space: 'Space',
  enter: '↵',
  escape: 'Esc',
  backspace: '⌫',
  tab: 'Tab',
  delete: 'Del',
  home: 'Home',
  end: 'End',
  pageup: 'PgUp',
  pagedown: 'PgDn',
  insert: 'Ins',
  capslock: 'Caps',
  numpadenter: '↵',
  numpadadd: '+',
  numpadsubtract: '-',
  numpadmultiply: '*',
  numpaddivide: '/',
  numpaddecimal: '.',
  backquote: '`',
  minus: '-',
  equal: '=',
  bracketleft: '[',
  bracketright: ']',
  backslash: '\\',
  semicolon: ';',
  quote: "'",
  comma: ',',
  period: '.',
  slash: '/',
}

const F_KEY = /^f\d+$/i
const BARE_KEYS = new Set(['printscreen', 'scrolllock', 'pause', 'insert', 'numlock', 'capslock', 'backquote'])
// Keys the shell's listener can match besides letters and digits.
const SHELL_NAMED_KEYS = new Set([
  'enter',
  'return',
  'tab',
  'space',
  'backspace',
  'delete',
  'insert',
  'home',
  'end',
  'pageup',
  'pagedown',
  'arrowup',
  'arrowdown',
  'arrowleft',
  'arrowright',
  'capslock',
  'numlock',
  'scrolllock',
  'pause',
  'printscreen',
  'backquote',
  ...Array.from({ length: 12 }, (_, i) => `f${i + 1}`),
])

const isPreset = (text: string) => HOTKEY_PRESETS.some((p) => p.id === text)

export function parseHotkeyString(value: string | null | undefined): Hotkey | null {
  const whole = (value ?? '').trim()
  if (whole === '') return null
  if (isPreset(whole.toLowerCase())) return { shift: false, control: false, alt: false, super: false, key: whole.toLowerCase() }
  const hotkey: Hotkey = { shift: false, control: false, alt: false, super: false, key: '' }
  for (const raw of whole.split('+')) {
    const part = raw.trim()
    switch (part.toLowerCase()) {
      case 'shift':
        hotkey.shift = true
        break
      case 'control':
      case 'ctrl':
      case 'cmdorctrl':
      case 'commandorcontrol':
      case 'cmdorcontrol':
      case 'commandorctrl':
        hotkey.control = true
        break
      case 'alt':
      case 'option':
        hotkey.alt = true
        break
      case 'super':
      case 'cmd':
      case 'command':
        hotkey.super = true
        break
      default:
        hotkey.key = part
    }
  }
  return hotkey.key === '' ? null : hotkey
}

export function formatHotkeyString(hotkey: Hotkey): string {
  const parts: string[] = []
  if (hotkey.shift) parts.push('shift')
  if (hotkey.control) parts.push('control')
  if (hotkey.alt) parts.push('alt')
  if (hotkey.super) parts.push('super')
  parts.push(hotkey.key)
  return parts.join('+')
}

export function hotkeyKeyLabel(key: string): string {
  const preset = HOTKEY_PRESETS.find((p) => p.id === key.toLowerCase())
  if (preset) return preset.label
  const match = /^(key|digit)(.+)$/i.exec(key)
  if (match) return match[2].toUpperCase()
  const numpad = /^numpad(\d.*)$/i.exec(key)
  if (numpad) return `Num${numpad[1]}`
  if (F_KEY.test(key)) return key.toUpperCase()
  return KEY_LABELS[key.toLowerCase()] ?? key
}

// The caps shown for a hotkey: modifiers first, always in one order, then the key.
export function hotkeyCaps(hotkey: Hotkey): { modifiers: string[]; key: string } {
  return { modifiers: MODIFIER_ORDER.filter((m) => hotkey[m]).map((m) => MODIFIER_LABELS[m]), key: hotkeyKeyLabel(hotkey.key) }
}

// Whether a key pressed without any modifier is taken as a hotkey.
export function isBareHotkeyKey(code: string): boolean {
  return F_KEY.test(code) || BARE_KEYS.has(code.toLowerCase())
}

// Whether the shell's listener knows the key of a parsed hotkey (presets included).
export function isShellMatchableKey(key: string): boolean {
  const k = key.toLowerCase()
  return isPreset(k) || SHELL_NAMED_KEYS.has(k) || /^[a-z]$/.test(k) || /^key[a-z]$/.test(k) || /^digit[0-9]$/.test(k)
}

// A stored hotkey the shell can use, or null (the page then shows the default and says so).
export function usableHotkey(value: string | null | undefined): Hotkey | null {
  const hotkey = parseHotkeyString(value)
  return hotkey && isShellMatchableKey(hotkey.key) ? hotkey : null
}

export interface HotkeyKeyEvent {
  key: string
  code: string
  shiftKey: boolean
  ctrlKey: boolean
  altKey: boolean
  metaKey: boolean
}

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Shift', 'Alt', 'AltGraph', 'OS', 'Super', 'Hyper'])
const MODIFIER_CODE = /^(Shift|Control|Alt|Meta|OS)(Left|Right)?$/

// What a key press means while the recorder listens: keep listening, stop without a change, or
// the recorded hotkey text.
export function hotkeyFromKeyEvent(e: HotkeyKeyEvent): { kind: 'ignore' } | { kind: 'cancel' } | { kind: 'record'; value: string } {
  if (e.key === 'Escape' || e.code === 'Escape') return { kind: 'cancel' }
  if (MODIFIER_KEYS.has(e.key) || MODIFIER_CODE.test(e.code)) return { kind: 'ignore' }
  if (!e.code) return { kind: 'ignore' }
  const anyModifier = e.shiftKey || e.ctrlKey || e.altKey || e.metaKey
  if (!anyModifier && !isBareHotkeyKey(e.code)) return { kind: 'ignore' }
  // A key the shell cannot match would be stored and then never fire.
  if (!isShellMatchableKey(e.code)) return { kind: 'ignore' }
  const value = formatHotkeyString({ shift: e.shiftKey, control: e.ctrlKey, alt: e.altKey, super: e.metaKey, key: e.code })
  return { kind: 'record', value }
}
