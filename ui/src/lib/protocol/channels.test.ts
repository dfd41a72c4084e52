import { describe, expect, it } from 'vitest'
import { isEventDescriptor, rpcChannels } from './channels'

const expected: Record<string, [number, number]> = {
  session: [11, 3],
  chat: [4, 8],
  search: [1, 0],
  config: [13, 13],
  mcp: [9, 3],
  modes: [3, 6],
  skills: [4, 0],
  personas: [4, 0],
  triggers: [7, 3],
  feishu: [3, 1],
  seedream: [1, 1],
  speech: [15, 7],
  llm: [8, 2],
  relay: [10, 3],
  permissions: [1, 3],
  workspace: [9, 1],
  team: [11, 9],
  snapshot: [7, 1],
  terminal: [4, 3],
  marketplace: [6, 2],
  usage: [0, 1],
  feedback: [2, 0],
  telemetry: [4, 1],
  tabs: [1, 2],
}

const entries = Object.entries(rpcChannels).flatMap(([group, table]) => Object.entries(table).map(([method, d]) => ({ group, method, d })))

describe('channel table', () => {
  it('has the groups in order with their request and event counts', () => {
    expect(Object.keys(rpcChannels)).toEqual(Object.keys(expected))
    const counts = Object.fromEntries(
      Object.entries(rpcChannels).map(([g, table]) => {
        const ds = Object.values(table)
        return [g, [ds.filter((d) => !isEventDescriptor(d)).length, ds.filter((d) => isEventDescriptor(d)).length]]
      }),
    )
    expect(counts).toEqual(expected)
    expect(entries.length).toBe(211)
    expect(entries.filter((e) => isEventDescriptor(e.d)).length).toBe(73)
  })

  it('names each channel group.method, events exactly the "on" methods, no name twice', () => {
    for (const { group, method, d } of entries) {
      expect(d).toEqual({ channel: `${group}.${method}` })
      expect(isEventDescriptor(d)).toBe(method.startsWith('on'))
    }
    expect(new Set(entries.map((e) => e.d.channel)).size).toBe(211)
  })
})
