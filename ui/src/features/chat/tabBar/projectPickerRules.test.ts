import { describe, expect, it } from 'vitest'
import { pickerItems, wrapIndex } from './projectPickerRules'

describe('project picker items', () => {
  const recent = ['C:\\a\\web', 'C:\\b\\api', '/home/me/Kova', '/srv/api-docs/']
  it.each<[string, string[]]>([
    ['', ['C:\\a\\web', 'C:\\b\\api', '/home/me/Kova', '/srv/api-docs/']],
    ['web', ['C:\\a\\web']],
    ['KOVA', ['/home/me/Kova']],
    ['C:\\new', ['path:C:\\new']],
    ['/home/me/Kova', ['/home/me/Kova']],
    ['  ~/proj ', ['path:~/proj']],
    ['\\\\host\\share', ['path:\\\\host\\share']],
    ['api', ['C:\\b\\api', '/srv/api-docs/']],
    ['nothing', []],
  ])('%j', (query, expected) => {
    expect(pickerItems(recent, query).map((i) => (i.type === 'path' ? `path:${i.value}` : i.value))).toEqual(expected)
  })

  it('ignores entries that are not texts and wraps the highlight', () => {
    expect(pickerItems([null, 3, '/a'] as unknown[], '')).toEqual([{ type: 'recent', value: '/a' }])
    expect(wrapIndex(-1, 3)).toBe(2)
    expect(wrapIndex(3, 3)).toBe(0)
    expect(wrapIndex(1, 0)).toBe(0)
  })
})
