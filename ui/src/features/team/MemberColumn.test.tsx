import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { TooltipProvider } from '../../components/ui'
import { appStore, type ChannelMember } from '../../store'
import { scriptBridge, type ScriptedBridge } from '../../testing/scriptedBridge'
import { MemberColumn } from './MemberColumn'

const member: ChannelMember = { slotId: 'm1', sessionId: 'sm1', agentName: 'Writer', agentType: 'claude', role: 'member', personaId: null, removedAt: null }

const toolCall = (id: string) => ({ type: 'tool_use', id, name: 'Bash', kind: 'execute', status: 'pending', inputComplete: true, content: [], locations: [] })
const request = (requestId: string, sessionId: string, toolCallId: string) => ({
  requestId,
  sessionId,
  toolCall: { toolCallId, title: `Run ${toolCallId}`, kind: 'execute' },
  options: [
    { optionId: 'allow', name: 'Allow', kind: 'allow_once' },
    { optionId: 'deny', name: 'Deny', kind: 'reject_once' },
  ],
})

class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

let peer: ScriptedBridge
beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoResizeObserver)
  peer = scriptBridge({ unanswered: 'null' })
  peer.answer('session.history', () => ({
    messages: [{ id: 'a1', role: 'assistant', timestamp: 1, isStreaming: false, content: [toolCall('t1'), toolCall('t2')] }],
  }))
})
afterEach(() => {
  cleanup()
  peer.emit('permissions.onSnapshot', { requests: [] })
  appStore.actions.resetBackendScopedState()
  peer.detach()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('MemberColumn', () => {
  it("renders the member's tool calls with its own pending requests: inline at the call, above the composer when no shown call holds it", async () => {
    peer.emit('permissions.onSnapshot', {
      requests: [request('r1', 'sm1', 't1'), request('r2', 'sm1', 'elsewhere'), request('r3', 'other-session', 't2')],
    })
    render(
      <TooltipProvider>
        <MemberColumn member={member} width={360} setWidth={() => {}} onMinimize={() => {}} />
      </TooltipProvider>,
    )
    await act(async () => {})
    const column = document.querySelector('[data-member-slot="m1"]')!
    expect(column.querySelector('[data-tool-call="t1"] [data-permission-request="r1"]')).toBeTruthy()
    // Another session's request for a call of the same id is not this member's.
    expect(column.querySelector('[data-permission-request="r3"]')).toBeNull()
    const panel = column.querySelector('[data-testid="permission-panel"]')!
    expect(panel.textContent).toContain('Run elsewhere')

    fireEvent.click(screen.getAllByRole('button', { name: /^Allow/ })[0])
    expect(peer.params('permissions.respond')).toEqual([{ requestId: 'r1', optionId: 'allow' }])
    expect(appStore.getState().permissions.map((p) => p.requestId)).toEqual(['r2', 'r3'])
  })
})
