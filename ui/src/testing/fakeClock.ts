import userEvent from '@testing-library/user-event'
import { afterEach, vi } from 'vitest'

type JestShim = { jest?: { advanceTimersByTime: (ms: number) => void } }

const advance = (ms: number) => vi.advanceTimersByTime(ms)

// A mark that shows for a while after an action (a "Saved" badge, a copied check) is checked on a
// clock the test moves: on real time a loaded machine can spend that while between the action and
// the check. Testing Library moves fake timers in its waits only when it sees jest's, so it is shown
// vitest's under that name for as long as the clock is fake.
export function fakeClockUser() {
  vi.useFakeTimers()
  ;(globalThis as JestShim).jest = { advanceTimersByTime: advance }
  return userEvent.setup({ advanceTimers: advance })
}

afterEach(() => {
  if (!(globalThis as JestShim).jest) return
  delete (globalThis as JestShim).jest
  vi.useRealTimers()
})
