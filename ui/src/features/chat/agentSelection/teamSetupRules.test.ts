import { describe, expect, it } from 'vitest'
import { personaList, teamSizeOf, visiblePersonas } from './teamSetupRules'

describe('team set-up rules', () => {
  it.each([
    ['25', 20],
    ['1', 2],
    ['-4', 2],
    ['', 5],
    ['abc', 5],
    ['7', 7],
    ['8.9', 8],
    ['12x', 12],
  ])('size text %j gives %i', (text, size) => {
    expect(teamSizeOf(text)).toBe(size)
  })

  const personas = [
    { id: 'l1', name: 'Lead', isLead: true },
    { id: 'o1', name: 'One' },
    { id: 'o2', name: 'Two' },
  ]

  it.each<[string | null, boolean, string[], number]>([
    [null, false, ['l1'], 2],
    ['o2', false, ['l1', 'o2'], 1],
    ['o2', true, ['l1', 'o1', 'o2'], 0],
    ['l1', false, ['l1'], 2],
  ])('chosen %s, all shown %s', (chosen, all, ids, hidden) => {
    const v = visiblePersonas(personas, chosen, all)
    expect(v.shown.map((p) => p.id)).toEqual(ids)
    expect(v.hidden).toBe(hidden)
  })

  it('drops persona entries of the wrong shape', () => {
    expect(personaList(null)).toEqual([])
    expect(personaList([{ id: 1 }, null, { id: 'a', name: 'A' }]).map((p) => p.id)).toEqual(['a'])
  })
})
