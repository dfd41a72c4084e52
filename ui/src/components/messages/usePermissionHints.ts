import { useMemo } from 'react'
import { permissionShortcutLabels, resolveShortcuts, useTypingFocused, type ShortcutsConfig } from '../../lib/shortcuts'
import { useConfig } from '../../store'
import type { PermissionOption } from './permissionModel'

export function useEffectiveShortcuts(): ShortcutsConfig {
  const { config } = useConfig()
  const configured = config?.shortcuts as Partial<ShortcutsConfig> | undefined
  return useMemo(() => resolveShortcuts(configured), [configured])
}

// Plain keys do not answer while text is typed in a focused field, so their hints go then.
export function usePermissionHints(options: readonly PermissionOption[]): Array<string | undefined> {
  const shortcuts = useEffectiveShortcuts()
  const typing = useTypingFocused()
  return useMemo(() => permissionShortcutLabels(options, shortcuts, undefined, typing), [options, shortcuts, typing])
}
