import { describe, expect, it } from 'vitest'
import { folderNameOf } from './pathName'

describe('folder names', () => {
  it.each([
    ['/home/me/web', 'web'],
    ['/home/me/web/', 'web'],
    ['C:\\work\\api\\', 'api'],
    ['\\\\host\\share', 'share'],
    ['/', '/'],
    ['plain', 'plain'],
  ])('%s', (path, name) => expect(folderNameOf(path)).toBe(name))
})
