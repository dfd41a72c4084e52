import { act } from '@testing-library/react'
import { bridge } from '../lib/protocol'
import { errorMessage } from '../lib/errorMessage'

export interface SentFrame {
  id: string
  channel: string
  params?: Record<string, unknown>
}

type Answer = (params: Record<string, unknown> | undefined) => unknown

export interface ScriptOptions {
  // Answers per channel: a value, a thrown Error (its message becomes the response's error) or a
  // promise the test settles when it wants.
  answers?: Record<string, Answer>
  // A channel without an answer: left pending for the test to settle by hand, or answered null.
  unanswered?: 'pending' | 'null'
}

const answerNull: Answer = () => null

const isThenable = (value: unknown): value is PromiseLike<unknown> =>
  value !== null && (typeof value === 'object' || typeof value === 'function') && typeof (value as { then?: unknown }).then === 'function'

// The page's own Bridge with a scripted peer for component tests: every request is recorded and
// answered as the script says.
export function scriptBridge({ answers = {}, unanswered = 'pending' }: ScriptOptions = {}) {
  const sent: SentFrame[] = []
  const table = new Map(Object.entries(answers))

  const reply = (frame: SentFrame, outcome: { result: unknown } | { error: unknown }) =>
    bridge.handleIncoming(
      'error' in outcome
        ? { kind: 'response', id: frame.id, error: errorMessage(outcome.error) }
        : { kind: 'response', id: frame.id, result: outcome.result ?? null },
    )

  const respond = (frame: SentFrame, answer: Answer) => {
    let value: unknown
    try {
      value = answer(frame.params)
    } catch (error) {
      reply(frame, { error })
      return
    }
    if (isThenable(value))
      value.then(
        (result) => reply(frame, { result }),
        (error: unknown) => reply(frame, { error }),
      )
    else reply(frame, { result: value })
  }

  bridge.attach((text) => {
    const frame = JSON.parse(text) as SentFrame
    sent.push(frame)
    const answer = table.get(frame.channel) ?? (unanswered === 'null' ? answerNull : undefined)
    if (answer) queueMicrotask(() => respond(frame, answer))
  })

  return {
    sent,
    answer(channel: string, fn: Answer) {
      table.set(channel, fn)
    },
    requests(channel: string) {
      return sent.filter((f) => f.channel === channel)
    },
    params(channel: string) {
      return sent.filter((f) => f.channel === channel).map((f) => f.params)
    },
    // Settle a request left pending, and let what waits on it run.
    async settle(frame: SentFrame, outcome: { result?: unknown } | { error: string }) {
      await act(async () => {
        bridge.handleIncoming({ kind: 'response', id: frame.id, ...outcome })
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
