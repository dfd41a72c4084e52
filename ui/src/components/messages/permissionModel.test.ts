import { describe, expect, it } from 'vitest'
import type { ChatMessage } from '../../store'
import { classifyPermission, parsePermissionContent, selectFooterPermissions, type ChatPermissionRequest } from './permissionModel'

const request = (requestId: string, toolCallId?: string): ChatPermissionRequest => ({
  requestId,
  sessionId: 's1',
  toolCall: toolCallId === undefined ? {} : { toolCallId },
  options: [],
})
const message = (content: ChatMessage['content']): ChatMessage => ({ id: 'm', role: 'assistant', content, timestamp: 1, isStreaming: false })
const tool = (id: string) => ({ type: 'tool_use' as const, id, name: 'Bash', kind: 'execute', inputComplete: true, content: [], locations: [] })

describe('placement', () => {
  it('classifies by the tool call id', () => {
    expect(classifyPermission(request('r', 't1'))).toMatchObject({ type: 'tool_inline', toolCallId: 't1' })
    expect(classifyPermission(request('r', '')).type).toBe('plan')
    expect(classifyPermission(request('r')).type).toBe('plan')
  })

  it('keeps for the footer only requests without a home in the loaded messages', () => {
    const classified = [request('a', 't1'), request('b'), request('c', 't2')].map(classifyPermission)
    const ids = (messages: ChatMessage[]) => selectFooterPermissions(classified, messages).map((c) => c.permission.requestId)
    expect(ids([])).toEqual(['a', 'b', 'c'])
    expect(ids([message([tool('t1')])])).toEqual(['b', 'c'])
    expect(ids([message([tool('t1'), { type: 'plan', items: [] }])])).toEqual(['c'])
  })
})

describe('parsePermissionContent', () => {
  it.each([
    ['', []],
    ['run ls', [{ type: 'text', text: 'run ls' }]],
    ['  [{"type":"content","content":{"type":"text","text":"hi"}}]', [{ type: 'text', text: 'hi' }]],
    ['{"type":"diff","path":"a.ts","oldText":"x","newText":"y"}', [{ type: 'diff', path: 'a.ts', old: 'x', new: 'y' }]],
    ['{"type":"diff","newText":"y"}', [{ type: 'diff', new: 'y' }]],
    ['{not json', [{ type: 'raw', text: '{not json' }]],
    ['[1]', [{ type: 'raw', text: '1' }]],
    ['{"a":1}', [{ type: 'raw', text: '{\n  "a": 1\n}' }]],
  ])('%j', (content, parts) => {
    expect(parsePermissionContent(content)).toEqual(parts)
  })
})
