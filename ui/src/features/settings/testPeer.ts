// Test helper: the page's real Bridge with a scripted peer. Answers are per channel: a value, a
// thrown Error (its message becomes the error), or a promise settled when the test wants.
import { act } from '@testing-library/react'
import { bridge } from '../../lib/protocol'
import { errorMessage } from '../../lib/errorMessage'

export interface PeerRequest {
  id: string
  channel: string
  params?: Record<string, unknown>
}

type Answer = (params: Record<string, unknown> | undefined) => unknown

export function attachPeer(answers: Record<string, Answer> = {}) {
  const sent: PeerRequest[] = []
  const table = new Map(Object.entries(answers))
  bridge.attach((text) => {
    const frame = JSON.parse(text) as PeerRequest
    sent.push(frame)
    const answer = table.get(frame.channel) ?? (() => null)
    void (async () => {
      try {
        const result = await answer(frame.params)
        bridge.handleIncoming({ kind: 'response', id: frame.id, result: result ?? null })
      } catch (error) {
        bridge.handleIncoming({ kind: 'response', id: frame.id, error: errorMessage(error) })
      }
    })()
  })
  return {
    sent,
    params: (channel: string) => sent.filter((r) => r.channel === channel).map((r) => r.params),
    answer: (channel: string, fn: Answer) => table.set(channel, fn),
    emit: (channel: string, data: unknown) => act(() => bridge.handleIncoming({ kind: 'event', channel, data })),
  }
}

// A promise the test settles by hand.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (error: Error) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
