import { cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { bridge } from '../../lib/protocol'
import { ActiveVoiceContext, type VoiceController } from '../../components/composer'
import { ChannelView } from './ChannelView'

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(bridge, 'invoke').mockResolvedValue(null)
})
afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

describe('ChannelView voice', () => {
  it('publishes its composer voice controller for the window shortcuts, and withdraws it on unmount', () => {
    const published: (VoiceController | null)[] = []
    const view = render(
      <ActiveVoiceContext.Provider value={(voice) => published.push(voice)}>
        <ChannelView channelId="c1" input="" setInput={() => {}} attachments={[]} setAttachments={() => {}} />
      </ActiveVoiceContext.Provider>,
    )
    expect(published.length).toBeGreaterThan(0)
    expect(published.at(-1)?.recorder.state).toBe('idle')
    view.unmount()
    expect(published.at(-1)).toBeNull()
  })
})
