import { describe, expect, it } from 'vitest'
import { applyDeltaToList, applyDeltasToList, applyMessageDelta } from './messageReducer'
import type { ChatMessage, ContentBlock, MessageDelta, ToolUseBlock } from './messageTypes'

const ID = 'm1'

function msg(content: ContentBlock[], extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id: ID, role: 'assistant', content, timestamp: 5, isStreaming: true, ...extra }
}

function tool(extra: Partial<ToolUseBlock> = {}): ToolUseBlock {
  return {
    type: 'tool_use',
    id: 't1',
    name: '',
    status: 'pending',
    kind: '',
    rawInput: '{"a":',
    inputComplete: false,
    content: [],
    locations: [],
    ...extra,
  }
}

// Runs deltas one after the other from `start`; freezing proves no input is ever changed.
function run(start: ChatMessage | null, deltas: Array<Record<string, unknown>>): ChatMessage | null {
  let current = start
  for (const d of deltas) {
    if (current) Object.freeze(current.content)
    current = applyMessageDelta(current, { messageId: ID, ...d } as MessageDelta)
  }
  return current
}

const text = (t: string) => ({ type: 'text', text: t }) as const
const thought = (t: string) => ({ type: 'thought', text: t }) as const

describe('applyMessageDelta', () => {
  // prettier-ignore
  it.each<[string, ChatMessage | null, Array<Record<string, unknown>>, Partial<ChatMessage> | null]>([
    ['start_message creates an empty streaming assistant message', null,
      [{ op: 'start_message', timestamp: 42 }],
      { id: ID, role: 'assistant', content: [], timestamp: 42, isStreaming: true }],
    ['append_text starts a text block, then extends it', msg([]),
      [{ op: 'append_text', text: 'Hel' }, { op: 'append_text', text: 'lo' }],
      { content: [text('Hello')] }],
    ['append_text after a tool call starts a new block, then extends it', msg([tool()]),
      [{ op: 'append_text', text: 'a' }, { op: 'append_text', text: 'b' }],
      { content: [tool(), text('ab')] }],
    ['thought, text, thought interleave as three blocks', msg([]),
      [{ op: 'append_thought', text: 'x' }, { op: 'append_thought', text: 'y' },
        { op: 'append_text', text: 'T' }, { op: 'append_thought', text: 'z' }],
      { content: [thought('xy'), text('T'), thought('z')] }],
    ['add_tool_call appends a block with empty lists', msg([text('a')]),
      [{ op: 'add_tool_call', toolCallId: 't1', name: '', status: 'pending', kind: '', rawInput: '{"a":' }],
      { content: [text('a'), tool()] }],
    ['add_tool_call keeps the given lists and truncation flag', msg([]),
      [{ op: 'add_tool_call', toolCallId: 't1', name: 'Write', kind: 'edit', content: [{ type: 'diff' }],
        locations: [{ path: '/a' }], contentArrayTruncated: true }],
      { content: [{ ...tool({ name: 'Write', kind: 'edit', content: [{ type: 'diff' }], locations: [{ path: '/a' }],
        contentArrayTruncated: true }), status: undefined, rawInput: undefined }] }],
    ['add_tool_call does not look for an existing block', msg([tool()]),
      [{ op: 'add_tool_call', toolCallId: 't1', name: 'B', kind: '' }],
      { content: [tool(), { ...tool({ name: 'B' }), status: undefined, rawInput: undefined }] }],
    ['rawInput fragments concatenate; an update without one keeps it', msg([tool()]),
      [{ op: 'update_tool_call', toolCallId: 't1', rawInput: '1' }, { op: 'update_tool_call', toolCallId: 't1' },
        { op: 'update_tool_call', toolCallId: 't1', rawInput: '}' }],
      { content: [tool({ rawInput: '{"a":1}' })] }],
    ['rawInput onto a block without one', msg([tool({ rawInput: undefined })]),
      [{ op: 'update_tool_call', toolCallId: 't1', rawInput: '{}' }],
      { content: [tool({ rawInput: '{}' })] }],
    ['title fills an empty name only', msg([tool(), tool({ id: 't2', name: 'Edit' })]),
      [{ op: 'update_tool_call', toolCallId: 't1', title: 'Read' }, { op: 'update_tool_call', toolCallId: 't1', title: 'Other' },
        { op: 'update_tool_call', toolCallId: 't2', title: 'Write' }],
      { content: [tool({ name: 'Read' }), tool({ id: 't2', name: 'Edit' })] }],
    ['kind fills an empty kind only', msg([tool()]),
      [{ op: 'update_tool_call', toolCallId: 't1', kind: 'read' }, { op: 'update_tool_call', toolCallId: 't1', kind: 'edit' }],
      { content: [tool({ kind: 'read' })] }],
    ['pending keeps inputComplete false; completed sets it; later pending does not reset', msg([tool()]),
      [{ op: 'update_tool_call', toolCallId: 't1', status: 'pending' }],
      { content: [tool()] }],
    ['completed then pending keeps inputComplete', msg([tool()]),
      [{ op: 'update_tool_call', toolCallId: 't1', status: 'completed' }, { op: 'update_tool_call', toolCallId: 't1', status: 'pending' }],
      { content: [tool({ status: 'pending', inputComplete: true })] }],
    ['an empty content list empties the block; locations and truncation replace', msg([tool({ content: [1, 2], locations: [{ path: 'x' }] })]),
      [{ op: 'update_tool_call', toolCallId: 't1', content: [], locations: [], contentArrayTruncated: false }],
      { content: [tool({ content: [], locations: [], contentArrayTruncated: false })] }],
    ['update of an unknown tool id leaves the message as it was', msg([tool()]),
      [{ op: 'update_tool_call', toolCallId: 'nope', status: 'completed' }],
      { content: [tool()] }],
    ['a second set_plan replaces the items in place', msg([text('a')]),
      [{ op: 'set_plan', items: [{ content: 'one', status: 'pending' }] }, { op: 'append_text', text: 'b' },
        { op: 'set_plan', items: [{ content: 'two', status: 'completed' }] }],
      { content: [text('a'), { type: 'plan', items: [{ content: 'two', status: 'completed' }] }, text('b')] }],
    ['complete sets error and detail', msg([text('a')]),
      [{ op: 'complete', error: 'boom', errorDetail: 'trace', hasMore: true }],
      { isStreaming: false, error: 'boom', errorDetail: 'trace', content: [text('a')] }],
    ['complete without error clears the old one', msg([], { error: 'old', errorDetail: 'old detail' }),
      [{ op: 'complete' }],
      { isStreaming: false, error: undefined, errorDetail: undefined }],
    ['keyframe gives the whole message', msg([text('old')]),
      [{ op: 'keyframe', message: msg([text('new')], { isStreaming: false }) }],
      { content: [text('new')], isStreaming: false }],
  ])('%s', (_name, start, deltas, expected) => {
    const result = run(start, deltas)
    expect(result).not.toBeNull()
    for (const [key, value] of Object.entries(expected ?? {})) {
      if (value === undefined) expect(result).not.toHaveProperty(key)
      else expect(result?.[key as keyof ChatMessage]).toEqual(value)
    }
  })

  it.each(['append_text', 'append_thought', 'add_tool_call', 'update_tool_call', 'set_plan', 'complete'])('%s without a message yields nothing', (op) => {
    expect(applyMessageDelta(null, { op, messageId: ID, text: 'x', toolCallId: 't', items: [] } as unknown as MessageDelta)).toBeNull()
  })

  it('an unknown op yields nothing', () => {
    expect(applyMessageDelta(msg([]), { op: 'explode', messageId: ID } as unknown as MessageDelta)).toBeNull()
  })

  it('untouched blocks keep their identity', () => {
    const first = text('a')
    const t = tool()
    const m = msg([first, t, text('b')])
    const next = applyMessageDelta(m, { op: 'append_text', messageId: ID, text: 'c' })!
    expect(next.content[0]).toBe(first)
    expect(next.content[1]).toBe(t)
    expect(m.content[2]).toEqual(text('b'))
    const updated = applyMessageDelta(m, { op: 'update_tool_call', messageId: ID, toolCallId: 't1', status: 'running' })!
    expect(updated.content[0]).toBe(first)
    expect(updated.content[1]).not.toBe(t)
    expect(t.status).toBe('pending')
  })
})

describe('applyDeltaToList', () => {
  const a: ChatMessage = { id: 'a', role: 'user', content: [text('hi')], timestamp: 1, isStreaming: false }

  it('start_message appends even when the id exists; later deltas change the first copy only', () => {
    let list = applyDeltaToList([a], { op: 'start_message', messageId: ID, timestamp: 2 })
    list = applyDeltaToList(list, { op: 'start_message', messageId: ID, timestamp: 3 })
    list = applyDeltaToList(list, { op: 'append_text', messageId: ID, text: 'x' })!
    expect(list.map((m) => m.id)).toEqual(['a', ID, ID])
    expect(list[1].content).toEqual([text('x')])
    expect(list[2].content).toEqual([])
    expect(list[0]).toBe(a)
  })

  it('a delta for an unknown id returns the same list', () => {
    const list = [a]
    expect(applyDeltaToList(list, { op: 'append_text', messageId: 'zz', text: 'x' })).toBe(list)
    expect(applyDeltaToList(undefined, { op: 'complete', messageId: 'zz' })).toBeUndefined()
    expect(applyDeltaToList(list, { op: 'update_tool_call', messageId: 'a', toolCallId: 'none' })).toBe(list)
  })

  it('keyframe replaces in place or appends; a delta before any start is lost but a keyframe repairs it', () => {
    let list = applyDeltaToList([a], { op: 'append_text', messageId: ID, text: 'lost' })!
    expect(list).toEqual([a])
    const frame = msg([text('whole')])
    list = applyDeltaToList(list, { op: 'keyframe', messageId: ID, message: frame })!
    expect(list).toEqual([a, frame])
    const replaced = msg([text('again')])
    list = applyDeltaToList([frame, a], { op: 'keyframe', messageId: ID, message: replaced })!
    expect(list).toEqual([replaced, a])
    expect(applyDeltaToList(undefined, { op: 'start_message', messageId: ID, timestamp: 1 })).toHaveLength(1)
  })

  it('a run of deltas gives the same list as one at a time, leaves its input as it was and skips one that cannot apply', () => {
    const broken = { ...a, id: 'b', content: null } as unknown as ChatMessage
    const input = Object.freeze([a, broken]) as readonly ChatMessage[]
    const deltas: MessageDelta[] = [
      { op: 'start_message', messageId: ID, timestamp: 2 },
      { op: 'append_text', messageId: ID, text: 'x' },
      { op: 'append_text', messageId: 'b', text: 'y' },
      { op: 'append_text', messageId: ID, text: 'z' },
      { op: 'complete', messageId: ID },
    ]
    const errors: unknown[] = []
    const list = applyDeltasToList(input, deltas, (error) => errors.push(error))!
    expect(list.map((m) => m.id)).toEqual(['a', 'b', ID])
    expect(list[2]).toMatchObject({ content: [text('xz')], isStreaming: false })
    expect(list[0]).toBe(a)
    expect(list[1]).toBe(broken)
    expect(errors).toHaveLength(1)
    expect(() => applyDeltaToList(input, deltas[2])).toThrow(TypeError)
    expect(applyDeltasToList(input, [deltas[2], { op: 'append_text', messageId: 'zz', text: 'x' }], () => {})).toBe(input)
  })
})
