import { isMacPlatform } from '../platform/platform'

export interface ShortcutBinding {
  key: string
  mod?: boolean
  shift?: boolean
}

export interface ShortcutsConfig {
  enabled: boolean
  bindings: Record<string, ShortcutBinding[]>
}

export type ShortcutAction =
  | 'voiceToggle'
  | 'modeCycle'
  | 'approveOnce'
  | 'approveAlways'
  | 'rejectOnce'
  | 'closeTab'
  | 'newTab'
  | 'workspaceNewTab'
  | 'switchTab1'
  | 'switchTab2'
  | 'switchTab3'
  | 'switchTab4'
  | 'switchTab5'
  | 'switchTab6'
  | 'switchTab7'
  | 'switchTab8'
  | 'switchTab9'
  | 'toggleSidebar'
  | 'toggleTerminal'
  | 'togglePreview'
  | 'closePreview'
  | 'focusInput'
  | 'stopStreaming'

const switchTabs = Object.fromEntries([1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => [`switchTab${n}`, [{ key: String(n), mod: true }]])) as Record<
  `switchTab${1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9}`,
  ShortcutBinding[]
>

export const DEFAULT_SHORTCUTS: ShortcutsConfig = {
  enabled: true,
  bindings: {
    voiceToggle: [{ key: 'v' }, { key: 'v', mod: true, shift: true }],
    modeCycle: [{ key: 'm', mod: true, shift: true }],
    approveOnce: [{ key: 'Enter' }],
    approveAlways: [{ key: 'Enter', mod: true }],
    rejectOnce: [{ key: 'Escape' }],
    closeTab: [{ key: 'w', mod: true }],
    newTab: [{ key: 't', mod: true }],
    workspaceNewTab: [{ key: 't', mod: true, shift: true }],
    ...switchTabs,
    toggleSidebar: [{ key: 'b', mod: true }],
    toggleTerminal: [{ key: '`', mod: true }],
    togglePreview: [{ key: '\\', mod: true }],
    closePreview: [],
    focusInput: [{ key: 'l', mod: true }],
    stopStreaming: [{ key: 'Escape' }],
  } satisfies Record<ShortcutAction, ShortcutBinding[]>,
}

// Decided once: the command modifier is Cmd on macOS and Ctrl elsewhere.
const IS_MAC = isMacPlatform()

function isBinding(value: unknown): value is ShortcutBinding {
  return !!value && typeof value === 'object' && typeof (value as ShortcutBinding).key === 'string' && (value as ShortcutBinding).key !== ''
}

// The configured value over the defaults. It comes from the backend's file, so wrong-typed parts
// give way to the defaults and broken entries of a list are dropped.
export function resolveShortcuts(configured?: unknown): ShortcutsConfig {
  if (!configured || typeof configured !== 'object' || Array.isArray(configured)) return DEFAULT_SHORTCUTS
  const value = configured as { enabled?: unknown; bindings?: unknown }
  const bindings: Record<string, ShortcutBinding[]> = { ...DEFAULT_SHORTCUTS.bindings }
  if (value.bindings && typeof value.bindings === 'object' && !Array.isArray(value.bindings)) {
    for (const [action, list] of Object.entries(value.bindings as Record<string, unknown>)) {
      if (!Array.isArray(list)) continue
      bindings[action] = list
        .filter(isBinding)
        .map(({ key, mod, shift }) => ({ key, ...(mod === true ? { mod: true } : {}), ...(shift === true ? { shift: true } : {}) }))
    }
  }
  return { enabled: typeof value.enabled === 'boolean' ? value.enabled : true, bindings }
}

export interface KeyLike {
  key: string
  ctrlKey: boolean
  metaKey: boolean
  shiftKey: boolean
  altKey: boolean
}

export function matchesBinding(event: KeyLike, binding: ShortcutBinding, isMac: boolean = IS_MAC): boolean {
  if (typeof event.key !== 'string' || event.key.toLowerCase() !== binding.key.toLowerCase()) return false
  const modHeld = isMac ? event.metaKey : event.ctrlKey
  if (modHeld !== !!binding.mod) return false
  if (event.shiftKey !== !!binding.shift) return false
  return !event.altKey
}

export function findMatchingBinding(event: KeyLike, bindings: readonly ShortcutBinding[] | undefined, isMac: boolean = IS_MAC): ShortcutBinding | undefined {
  return bindings?.find((b) => matchesBinding(event, b, isMac))
}

// Plain keys would swallow typing, so they only act outside text fields.
export function needsEditableGuard(binding: ShortcutBinding): boolean {
  if (binding.mod) return false
  return !/^F\d{1,2}$/.test(binding.key) && binding.key !== 'Escape' && binding.key !== 'Tab'
}

export function isEditableFocused(): boolean {
  if (typeof document === 'undefined') return false
  const el = document.activeElement as HTMLElement | null
  if (!el) return false
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable
}

// Focus in a text field that already holds typed text: a plain key there belongs to the typing.
export function isTypingFocused(): boolean {
  if (!isEditableFocused()) return false
  const el = document.activeElement as HTMLElement
  if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') return (el as HTMLInputElement).value !== ''
  return (el.textContent ?? '') !== ''
}

// Menus, listboxes, popovers and dialogs that are open take Escape before the window does.
export const OPEN_LAYER_SELECTOR = ['dialog', 'alertdialog', 'menu', 'listbox'].map((role) => `[role="${role}"][data-state="open"]`).join(', ')

// A focused field with its own meaning for Escape (cancelling a rename, clearing a search) is
// marked with this attribute, and the key is left to it.
export const OWN_ESCAPE = { 'data-own-escape': '' } as const

export function isOwnEscapeFocused(): boolean {
  if (typeof document === 'undefined') return false
  const el = document.activeElement
  return el instanceof Element && el.closest('[data-own-escape]') !== null
}

export function isLayerOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector(OPEN_LAYER_SELECTOR) !== null
}

export function formatShortcut(binding: ShortcutBinding, isMac: boolean = IS_MAC): string {
  const parts: string[] = []
  if (binding.mod) parts.push(isMac ? '⌘' : 'Ctrl')
  if (binding.shift) parts.push(isMac ? '⇧' : 'Shift')
  parts.push(binding.key.length === 1 ? binding.key.toUpperCase() : binding.key)
  return parts.join(isMac ? '' : '+')
}

// `usable` leaves out bindings that would not act now (a plain key while text is being typed).
function firstBindingLabel(
  action: string,
  shortcuts: ShortcutsConfig,
  isMac: boolean,
  usable: (binding: ShortcutBinding) => boolean = () => true,
): string | undefined {
  if (!shortcuts.enabled) return undefined
  const first = shortcuts.bindings[action]?.find(usable)
  return first ? formatShortcut(first, isMac) : undefined
}

export function shortcutHint(action: ShortcutAction, shortcuts: ShortcutsConfig, isMac: boolean = IS_MAC): string {
  const label = firstBindingLabel(action, shortcuts, isMac)
  return label ? ` (${label})` : ''
}

const KIND_ACTIONS: Record<string, ShortcutAction> = {
  allow_once: 'approveOnce',
  allow_always: 'approveAlways',
  reject_once: 'rejectOnce',
}

// With `typing` (text typed in a focused field) plain keys do not answer, so they get no label.
export function permissionShortcutLabels(
  options: ReadonlyArray<{ kind?: string | null }>,
  shortcuts: ShortcutsConfig,
  isMac: boolean = IS_MAC,
  typing = false,
): Array<string | undefined> {
  const seen = new Set<string>()
  const usable = (binding: ShortcutBinding) => !typing || !needsEditableGuard(binding)
  return options.map((option) => {
    const kind = option.kind
    if (!kind || seen.has(kind)) return undefined
    seen.add(kind)
    const action = KIND_ACTIONS[kind]
    return action ? firstBindingLabel(action, shortcuts, isMac, usable) : undefined
  })
}
