import { describe, expect, it } from 'vitest'
import { languageLabel } from './languageLabel'

describe('languageLabel', () => {
  it.each([
    ['typescriptreact', 'TypeScript (TSX)'],
    ['TSX', 'TypeScript (TSX)'],
    ['sh', 'Shell'],
    ['cpp', 'C++'],
    ['elixir', 'elixir'],
    [undefined, 'text'],
    ['', 'text'],
  ])('%s reads %s', (id, label) => expect(languageLabel(id)).toBe(label))
})
