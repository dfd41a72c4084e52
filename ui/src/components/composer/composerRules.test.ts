import { describe, expect, it } from 'vitest'
import { keepsOriginal, scaledSize, splitDataUri } from './imageScale'
import { commandList, filterCommands, slashQuery, stepIndex } from './slashCommands'

describe('slash commands', () => {
  const commands = [{ name: 'help' }, { name: 'hooks' }, { name: 'compact' }]
  it.each<[string, string | null]>([
    ['/', ''],
    ['/HE', 'HE'],
    ['/he ', null],
    ['/a_b-1', 'a_b-1'],
    ['/help\nmore', null],
    ['x/help', null],
    ['', null],
  ])('query of %j', (input, query) => expect(slashQuery(input)).toBe(query))

  it.each<[string, string[]]>([
    ['', ['help', 'hooks', 'compact']],
    ['HE', ['help']],
    ['h', ['help', 'hooks']],
    ['zz', []],
  ])('filter %j', (query, names) => expect(filterCommands(commands, query).map((c) => c.name)).toEqual(names))

  it('wraps the highlight; a session without commands has none', () => {
    expect(stepIndex(0, -1, 3)).toBe(2)
    expect(stepIndex(2, 1, 3)).toBe(0)
    expect(stepIndex(0, 1, 0)).toBe(0)
    expect(commandList([{ name: 'a' }])).toEqual([{ name: 'a' }])
    expect(commandList(undefined)).toEqual([])
  })
})

describe('pasted images', () => {
  it.each<[number, number, { width: number; height: number } | null]>([
    [4000, 3000, { width: 1080, height: 810 }],
    [3000, 4000, { width: 810, height: 1080 }],
    [1080, 1080, null],
    [1081, 10, { width: 1080, height: 10 }],
    [5000, 5000, { width: 1080, height: 1080 }],
  ])('%ix%i', (w, h, size) => expect(scaledSize(w, h)).toEqual(size))

  it('splits data URIs and keeps GIF and SVG', () => {
    expect(splitDataUri('data:image/jpeg;base64,AAA')).toEqual({ mediaType: 'image/jpeg', data: 'AAA' })
    expect(splitDataUri('garbage')).toEqual({ mediaType: 'image/png', data: '' })
    expect(keepsOriginal('image/gif') && keepsOriginal('image/svg+xml') && !keepsOriginal('image/png')).toBe(true)
  })
})
