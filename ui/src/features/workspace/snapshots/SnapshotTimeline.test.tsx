import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { PreviewProvider } from '../preview/PreviewProvider'
import { WorkspaceProvider } from '../tree/WorkspaceProvider'
import { ACTIVITY_RELOAD_DELAY_MS, SnapshotTimeline } from './SnapshotTimeline'

const record = (cwd: string, name: string) => ({ filePath: `${cwd}/${name}`, relativePath: name, isDeleted: false, snapshotCount: 1, latestSnapshotAt: 1 })

let pending: Map<string, (list: unknown) => void>
let listCalls: string[]

beforeEach(() => {
  localStorage.clear()
  pending = new Map()
  listCalls = []
  vi.spyOn(bridge, 'invoke').mockImplementation(async (descriptor, params) => {
    if (descriptor.channel !== 'snapshot.listFiles') return null
    const cwd = String((params as { cwd: string }).cwd)
    listCalls.push(cwd)
    // The first list of each workspace answers at once (empty); later ones wait for the test.
    if (listCalls.filter((c) => c === cwd).length === 1) return []
    return new Promise((resolve) => pending.set(cwd, resolve))
  })
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function Timeline({ cwd }: { cwd: string }) {
  return (
    <WorkspaceProvider cwd={cwd}>
      <PreviewProvider cwd={cwd}>
        <SnapshotTimeline cwd={cwd} selectedPath={null} snapshotEnabled />
      </PreviewProvider>
    </WorkspaceProvider>
  )
}

describe('SnapshotTimeline activity list', () => {
  it('a reload answered after switching workspaces stays out of the new workspace', async () => {
    vi.useFakeTimers()
    const view = render(<Timeline cwd="/a" />)
    await act(async () => {})
    expect(listCalls).toEqual(['/a'])
    act(() => bridge.handleIncoming({ kind: 'event', channel: 'snapshot.onSnapshot', data: { cwd: '/a', filePath: '/a/x.ts' } }))
    await act(async () => vi.advanceTimersByTime(ACTIVITY_RELOAD_DELAY_MS))
    expect(pending.has('/a')).toBe(true)

    view.rerender(<Timeline cwd="/b" />)
    await act(async () => {})
    expect(listCalls).toEqual(['/a', '/a', '/b'])
    await act(async () => pending.get('/a')!([record('/a', 'from-a.ts')]))
    expect(screen.queryByText('from-a.ts')).toBeNull()
  })
})
