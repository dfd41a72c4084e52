import { describe, expect, it } from 'vitest'
import {
  cachedText,
  filterTools,
  isSafeName,
  readPersonas,
  readSkills,
  readTools,
  safeHomepage,
  toolCardState,
  toolTags,
  type MarketplaceTool,
} from './assistantRecords'

const tool = (patch: Record<string, unknown>): MarketplaceTool => readTools([{ id: 'x', name: 'X', description: '', version: '1.0.0', tags: [], ...patch }])[0]

describe('safe names for new skills and personas', () => {
  // prettier-ignore
  it.each([
    ['pptx', true], ['code-review', true], ['my_skill.v2', true], ['代码审查', true], ['two words', true],
    ['_draft', true], ['c++-helper', true], ['a..b', true], ['.hidden', true], ['-x', true], ['C:notes', true], ['x'.repeat(128), true],
    ['a/b', false], ['a\\b', false], ['/', false], ['.', false], ['..', false], ['', false],
    ['nul\u0000', false], ['tab\there', false], ['del\u007f', false], ['c1\u0085', false], ['line\u2028', false], ['half\ud800', false],
    ['x'.repeat(129), false], ['代'.repeat(81), false],
  ])('%j is safe: %s', (name, safe) => expect(isSafeName(name)).toBe(safe))
})

describe('registry links', () => {
  it.each([
    ['https://example.com/tool', 'https://example.com/tool'],
    ['http://example.com', 'http://example.com/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,x', null],
    ['not a url', null],
    [undefined, null],
  ])('%s opens as %s', (url, expected) => expect(safeHomepage(url)).toBe(expected))
})

describe('marketplace filters', () => {
  const tools = [
    tool({ id: 'a', name: 'Slides', description: 'make decks', tags: ['office', 'ai'] }),
    tool({ id: 'b', name: 'Linter', description: 'CHECKS code', tags: ['code'] }),
    tool({ id: 'c', name: 'Plain', description: 'nothing' }),
  ]
  it('searches name and description without case, and by one tag', () => {
    expect(filterTools(tools, 'CHECKS', null).map((t) => t.id)).toEqual(['b'])
    expect(filterTools(tools, 'checks', null).map((t) => t.id)).toEqual(['b'])
    expect(filterTools(tools, 'DECKS', null).map((t) => t.id)).toEqual(['a'])
    expect(filterTools(tools, '', null)).toHaveLength(3)
    expect(filterTools(tools, '', 'code').map((t) => t.id)).toEqual(['b'])
    expect(filterTools(tools, 'slides', 'code')).toEqual([])
    expect(toolTags(tools)).toEqual(['ai', 'code', 'office'])
    expect(toolTags([tool({ tags: ['b', 'B', 'a'] })])).toEqual(['B', 'a', 'b'])
  })

  it.each([
    ['not installed', {}, false, { installed: false, busy: false, failed: false, updateAvailable: false, enabled: true }],
    ['installing', { installed: { status: 'installing' } }, false, { installed: false, busy: true, failed: false, updateAvailable: false, enabled: true }],
    [
      'own request',
      { installed: { status: 'installed', version: '1.0.0' } },
      true,
      { installed: true, busy: true, failed: false, updateAvailable: false, enabled: true },
    ],
    ['error', { installed: { status: 'error', error: 'boom' } }, false, { installed: false, busy: false, failed: true, updateAvailable: false, enabled: true }],
    [
      'older',
      { installed: { status: 'installed', version: '0.9.0', enabled: false } },
      false,
      { installed: true, busy: false, failed: false, updateAvailable: true, enabled: false },
    ],
  ])('card state: %s', (_n, patch, own, expected) => expect(toolCardState(tool(patch), own)).toEqual(expected))
})

describe('records with odd fields', () => {
  it('are read with defaults; records without their key are left out', () => {
    expect(readSkills([{ dirName: 'a' }, { name: 'no dir' }, null, 'x', { dirName: 'b', name: 3, builtin: 'yes' }])).toEqual([
      { name: 'a', dirName: 'a', description: undefined, builtin: false },
      { name: 'b', dirName: 'b', description: undefined, builtin: false },
    ])
    expect(readPersonas([{ id: 'p', enabledSkills: ['s', 1], builtIn: 1 }, { name: 'no id' }])).toEqual([
      { id: 'p', name: 'p', avatar: '', description: '', enabledSkills: ['s'], builtIn: false },
    ])
    expect(readTools({})).toEqual([])
    const odd = readTools([{ id: 't', tags: 'x', bundle: { skills: 'many', persona: null }, permissions: [], installed: 'yes', homepage: 5 }])[0]
    expect(odd).toMatchObject({ name: 't', tags: [], bundle: { skills: 0, persona: false }, permissions: undefined, installed: undefined, homepage: undefined })
    expect(cachedText({}, 'constructor')).toBeUndefined()
    expect(cachedText({ a: '' }, 'a')).toBe('')
  })
})
