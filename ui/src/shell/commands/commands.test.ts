import { describe, expect, it } from 'vitest'
import names from '../commandNames.json'
import { commandGroups, type ShellCall } from '.'

// Every typed function of every group, called over a fake shell that notes the name it is sent.
function namesSent(): Array<{ fn: string; cmd: string }> {
  const sent: Array<{ fn: string; cmd: string }> = []
  for (const [group, make] of Object.entries(commandGroups)) {
    let last: string | undefined
    const call: ShellCall = (cmd) => {
      last = cmd
      return Promise.resolve(null)
    }
    for (const [fn, send] of Object.entries(make(call))) {
      last = undefined
      void (send as (...args: unknown[]) => Promise<unknown>)({}, '')
      sent.push({ fn: `${group}.${fn}`, cmd: last ?? `(nothing sent by ${group}.${fn})` })
    }
  }
  return sent
}

describe('shell commands', () => {
  it('one typed function for each command the shell registers, and none for a command it does not', () => {
    const sent = namesSent().map((s) => s.cmd)
    expect([...sent].sort()).toEqual([...names.commands].sort())
  })

  it('no two functions send the same command', () => {
    const byName = new Map<string, string[]>()
    for (const { fn, cmd } of namesSent()) byName.set(cmd, [...(byName.get(cmd) ?? []), fn])
    expect([...byName].filter(([, fns]) => fns.length > 1)).toEqual([])
  })

  // The plugin calls are the shell's thin wrappers beside this folder; the names they send are read
  // from their source, so a wrapper added or renamed without the list fails here.
  it('the shell modules name exactly the plugin commands of the list', () => {
    const sources = import.meta.glob<string>(['../*.ts', '!../*.test.ts'], { query: '?raw', import: 'default', eager: true })
    const named = new Set<string>()
    for (const text of Object.values(sources)) for (const m of text.matchAll(/'(plugin:[a-z-]+\|[a-z_]+)'/g)) named.add(m[1])
    expect([...named].sort()).toEqual([...names.plugins].sort())
  })
})
