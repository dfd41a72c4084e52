import type { KeyLike, ShortcutBinding } from '../../../lib/shortcuts'

export const SHORTCUT_GROUPS = [
  { title: 'shortcuts.groups.permissions', actions: ['approveOnce', 'approveAlways', 'rejectOnce', 'stopStreaming'] },
  { title: 'shortcuts.groups.voiceMode', actions: ['voiceToggle', 'modeCycle'] },
  {
    title: 'shortcuts.groups.navigation',
    actions: [
      'closeTab',
      'newTab',
      'workspaceNewTab',
      'toggleSidebar',
      'togglePreview',
      'closePreview',
      'focusInput',
      'switchTab1',
      'switchTab2',
      'switchTab3',
      'switchTab4',
      'switchTab5',
      'switchTab6',
      'switchTab7',
      'switchTab8',
      'switchTab9',
    ],
  },
] as const

export const SHORTCUT_ACTIONS: readonly string[] = SHORTCUT_GROUPS.flatMap((g) => g.actions)

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Shift', 'Alt'])

// The binding a key press records, or null for a modifier pressed alone. Alt is never recorded.
export function bindingFromKeyEvent(event: KeyLike, isMac: boolean): ShortcutBinding | null {
  if (typeof event.key !== 'string' || event.key === '' || MODIFIER_KEYS.has(event.key)) return null
  const binding: ShortcutBinding = { key: event.key.length === 1 ? event.key.toLowerCase() : event.key }
  if (isMac ? event.metaKey : event.ctrlKey) binding.mod = true
  if (event.shiftKey) binding.shift = true
  return binding
}

// `index` null appends; otherwise that entry is replaced.
export function withBinding(list: readonly ShortcutBinding[], index: number | null, binding: ShortcutBinding): ShortcutBinding[] {
  if (index === null || index < 0 || index >= list.length) return [...list, binding]
  return list.map((b, i) => (i === index ? binding : b))
}

export function withoutBinding(list: readonly ShortcutBinding[], index: number): ShortcutBinding[] {
  return list.length > 1 ? list.filter((_, i) => i !== index) : [...list]
}
