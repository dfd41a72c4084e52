import { useMemo } from 'react'
import { permissionShortcutLabels, resolveShortcuts, type ShortcutsConfig } from '../../lib/shortcuts'
import { useConfig } from '../../store'
import type { PermissionOption } from './permissionModel'

export function useEffectiveShortcuts(): ShortcutsConfig {
  const { config } = useConfig()
  const configured = config?.shortcuts as Partial<ShortcutsConfig> | undefined
  return useMemo(() => resolveShortcuts(configured), [configured])
}

export function usePermissionHints(options: readonly PermissionOption[]): Array<string | undefined> {
  const shortcuts = useEffectiveShortcuts()
  return useMemo(() => permissionShortcutLabels(options, shortcuts), [options, shortcuts])
}
