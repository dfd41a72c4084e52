import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, render, screen } from '@testing-library/react'
import '../../../lib/i18n'
import { TooltipProvider } from '../../../components/ui'
import { scriptBridge, type ScriptedBridge } from '../../../testing/scriptedBridge'
import { VoiceSettingsTab } from './VoiceSettingsTab'

// The remote backend manager's snapshot, as the tab reads it.
const snapshot = vi.hoisted(() => ({ current: { mode: 'remote', activeSidecar: { id: 'r1' }, connectionState: 'connected' } }))
vi.mock('../../remote', () => ({ useRemoteSidecarState: () => snapshot.current }))

let peer: ScriptedBridge
beforeEach(() => {
  peer = scriptBridge()
  snapshot.current = { mode: 'remote', activeSidecar: { id: 'r1' }, connectionState: 'connected' }
})
afterEach(() => {
  peer.emit('config.onConfig', null)
  peer.detach()
})

function renderTab(config: unknown) {
  const view = render(
    <TooltipProvider>
      <VoiceSettingsTab />
    </TooltipProvider>,
  )
  peer.emit('config.onConfig', config)
  return view
}

describe('VoiceSettingsTab against a remote backend', () => {
  it('shows only the unavailability line for global voice, and keeps post-processing off until the backend has it', async () => {
    peer.answer('llm.status', () => ({ modelDownloaded: true }))
    renderTab({ speech: { provider: 'soniox', globalVoiceEnabled: true }, llm: { asrPostProcess: true } })
    await act(async () => {})
    expect(screen.getByText(/unavailable while connected to a remote sidecar/)).toBeTruthy()
    expect(document.querySelector('[data-global-voice-switch]')).toBeNull()
    const post = () => document.querySelector('[data-post-process-switch]') as HTMLButtonElement
    expect(post().disabled).toBe(true)
    expect(post().getAttribute('data-state')).toBe('unchecked')
    expect(screen.getByText('Checking whether this remote sidecar supports speech post-processing...')).toBeTruthy()

    peer.emit('llm.onStatus', { modelDownloaded: true, capabilities: { localLlm: { available: false, reason: 'This sidecar has no AVX2' } } })
    expect(screen.getByText('This sidecar has no AVX2')).toBeTruthy()
    expect(post().disabled).toBe(true)

    peer.emit('llm.onStatus', { modelDownloaded: true, capabilities: { localLlm: { available: true } } })
    expect(post().disabled).toBe(false)
    expect(post().getAttribute('data-state')).toBe('checked')
  })

  it('asks the status again when the backend changes and drops the older answer', async () => {
    const view = renderTab({ speech: { provider: 'local' } })
    await act(async () => {})
    const first = peer.requests('llm.status')
    expect(first).toHaveLength(1)
    snapshot.current = { mode: 'local', activeSidecar: null as never, connectionState: 'connected' }
    view.rerender(
      <TooltipProvider>
        <VoiceSettingsTab />
      </TooltipProvider>,
    )
    await act(async () => {})
    const all = peer.requests('llm.status')
    expect(all).toHaveLength(2)
    await peer.settle(all[1], { result: { modelDownloaded: true } })
    await peer.settle(all[0], { result: { modelDownloaded: false } })
    // The newer answer stands: the model counts as downloaded, so no download link.
    expect(screen.queryByText('Download local model to enable →')).toBeNull()
    expect(screen.getByText('Enable Global Voice Input')).toBeTruthy()
  })
})
