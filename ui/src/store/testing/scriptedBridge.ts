import { act } from '@testing-library/react'
import { bridge } from '../../lib/protocol'
import { errorMessage } from '../../lib/errorMessage'

export interface SentFrame {
  id: string
  channel: string
  params?: Record<string, unknown>
}

type Answer = (params: Record<string, unknown> | undefined) => unknown

// The page's own Bridge with a scripted peer for component tests: every request is recorded;
// a channel with an answer gets it (a thrown Error becomes the response's error text), the others
// stay pending until the test settles them by hand.
export function scriptBridge() {
  const sent: SentFrame[] = []
  const answers = new Map<string, Answer>()

  const respond = (frame: SentFrame, answer: Answer) => {
    let reply: { result?: unknown; error?: string }
    try {
      reply = { result: answer(frame.params) }
    } catch (error) {
      reply = { error: errorMessage(error) }
    }
    bridge.handleIncoming({ kind: 'response', id: frame.id, ...reply })
  }

  bridge.attach((text) => {
    const frame = JSON.parse(text) as SentFrame
    sent.push(frame)
    const answer = answers.get(frame.channel)
    if (answer) queueMicrotask(() => respond(frame, answer))
  })

  return {
    sent,
    answer(channel: string, fn: Answer) {
      answers.set(channel, fn)
    },
    requests(channel: string) {
      return sent.filter((f) => f.channel === channel)
    },
    params(channel: string) {
      return sent.filter((f) => f.channel === channel).map((f) => f.params)
    },
    // Settle a request left pending, and let what waits on it run.
    async settle(frame: SentFrame, reply: { result?: unknown } | { error: string }) {
      await act(async () => {
        bridge.handleIncoming({ kind: 'response', id: frame.id, ...reply })
        await Promise.resolve()
      })
    },
    emit(channel: string, data: unknown) {
      act(() => bridge.handleIncoming({ kind: 'event', channel, data }))
    },
    detach() {
      bridge.detach()
    },
  }
}

export type ScriptedBridge = ReturnType<typeof scriptBridge>
