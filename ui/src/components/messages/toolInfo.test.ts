import { describe, expect, it } from 'vitest'
import type { ContentBlock, ToolUseBlock } from '../../store'
import { groupToolRuns } from './toolRuns'
import { collectItemPaths, isCompletedPlanFileWrite, toolIconName, toolSubtitle } from './toolInfo'

function call(id: string, extra: Partial<ToolUseBlock> = {}): ToolUseBlock {
  return { type: 'tool_use', id, name: 'Tool', kind: 'other', inputComplete: true, content: [], locations: [], ...extra }
}
const text = (t: string): ContentBlock => ({ type: 'text', text: t })

describe('groupToolRuns', () => {
  it('folds consecutive calls and keeps other blocks alone', () => {
    const runs = groupToolRuns([text('a'), call('1'), call('2'), text('b'), call('3')])
    expect(runs.map((r) => (r.kind === 'single' ? 'single' : `group:${r.blocks.length}`))).toEqual(['single', 'group:2', 'single', 'group:1'])
  })
})

describe('toolSubtitle', () => {
  const input = (value: unknown) => JSON.stringify(value)
  it.each([
    ['Bash command', call('x', { name: 'Bash', rawInput: input({ command: 'ls -la' }) }), { type: 'command', text: 'ls -la' }],
    ['Bash empty command', call('x', { name: 'Bash', rawInput: input({ command: '' }) }), null],
    ['Read still streaming', call('x', { name: 'Read', rawInput: '{"file_path": "/a' }), null],
    ['Read path', call('x', { name: 'Read', rawInput: input({ file_path: '/a/b.ts' }) }), { type: 'path', path: '/a/b.ts' }],
    ['Grep pattern', call('x', { name: 'Grep', rawInput: input({ pattern: 'foo.*' }) }), { type: 'pattern', text: 'foo.*' }],
    ['execute kind command', call('x', { kind: 'execute', rawInput: input({ command: 'x' }) }), { type: 'command', text: 'x' }],
    ['edit kind prefers the path', call('x', { kind: 'edit', rawInput: input({ command: 'c', file_path: 'f.ts' }) }), { type: 'path', path: 'f.ts' }],
    ['input path summary', call('x', { rawInput: input({ path: 'src' }) }), { type: 'summary', text: 'src' }],
    ['nothing', call('x', { rawInput: input({ other: 1 }) }), null],
  ])('%s', (_name, block, expected) => {
    expect(toolSubtitle(block, block.content, true)).toEqual(expected)
  })

  it('shows item paths as chips only with a path handler', () => {
    const items = [
      { type: 'content', path: 'a/b.ts', content: { type: 'text', text: '' } },
      { type: 'content', path: 'a/c.ts', content: { type: 'text', text: '' } },
    ]
    const block = call('x', { kind: 'execute' })
    expect(toolSubtitle(block, items, true)).toEqual({ type: 'chips', paths: ['a/b.ts', 'a/c.ts'] })
    expect(toolSubtitle(block, items, false)).toBeNull()
  })

  it('takes location paths when no item has one', () => {
    expect(collectItemPaths([{ type: 'content' }], [{ path: 'p' }, { path: 'p' }, { path: 'q' }])).toEqual(['p', 'q'])
    expect(collectItemPaths([{ path: 'i' }], [{ path: 'p' }])).toEqual(['i'])
  })
})

describe('toolIconName', () => {
  it.each([
    [{ name: 'Bash', kind: 'read' }, 'terminal'],
    [{ name: 'WebFetch', kind: '' }, 'globe'],
    [{ name: 'x', kind: 'edit' }, 'pencil'],
    [{ name: 'x', kind: 'other', rawInput: '{"pattern":"p"}' }, 'search'],
    [{ name: 'x', kind: 'other', rawInput: '{"file_path":"p"}' }, 'file'],
    [{ name: 'constructor', kind: 'toString' }, 'wrench'],
  ])('%o gives %s', (block, icon) => {
    expect(toolIconName(block)).toBe(icon)
  })
})

describe('isCompletedPlanFileWrite', () => {
  it.each([
    [{ name: 'Write', status: 'completed', rawInput: '{"file_path":"/p/.claude/plans/x.md"}' }, true],
    [{ name: 'Edit', status: 'completed', rawInput: '{"file_path":"/p/.claude/plans/x.md"}' }, true],
    [{ name: 'Write', status: 'running', rawInput: '{"file_path":"/p/.claude/plans/x.md"}' }, false],
    [{ name: 'Write', status: 'completed', rawInput: '{"file_path":"/p/.claude/x.md"}' }, false],
    [{ name: 'Write', status: 'completed', rawInput: '{"file_path":"/p/.claude/plans/x.md' }, false],
  ])('%o', (block, expected) => {
    expect(isCompletedPlanFileWrite(block)).toBe(expected)
  })
})
