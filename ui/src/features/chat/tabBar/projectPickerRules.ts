import { isAbsolutePath, isHomeRelativePath } from '../../../lib/paths'
import { folderNameOf } from '../pathName'

export interface PickerItem {
  type: 'recent' | 'path'
  value: string
}

// Recent folders matching the typed text (path or folder name), after a row that opens a typed
// absolute path when it is not listed itself.
export function pickerItems(recent: readonly unknown[], input: string): PickerItem[] {
  const query = input.trim()
  const needle = query.toLowerCase()
  const paths = recent.filter((p): p is string => typeof p === 'string' && p !== '')
  const listed = needle ? paths.filter((p) => p.toLowerCase().includes(needle) || folderNameOf(p).toLowerCase().includes(needle)) : paths
  const items: PickerItem[] = listed.map((value) => ({ type: 'recent', value }))
  if (query && (isAbsolutePath(query) || isHomeRelativePath(query)) && !listed.includes(query)) items.unshift({ type: 'path', value: query })
  return items
}

export function wrapIndex(index: number, count: number): number {
  if (count === 0) return 0
  return ((index % count) + count) % count
}
