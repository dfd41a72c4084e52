import { describe, expect, it } from 'vitest'
import { highlightLanguage } from './highlighter'

describe('highlightLanguage', () => {
  it.each([
    ['typescriptreact', 'typescript'],
    ['javascriptreact', 'javascript'],
    ['shellscript', 'bash'],
    ['golang', 'go'],
    ['TSX', 'typescript'],
    ['python', 'python'],
    ['elixir', 'text'],
    [undefined, 'text'],
  ])('%s is highlighted as %s', (id, grammar) => expect(highlightLanguage(id)).toBe(grammar))
})
