import { createStore, type Store } from '../../lib/store'
import { DEFAULT_ERROR, EVENT_STATES, EXIT_MS, HOLD_MS, TICK_MS, type NotchState } from './layout'

export interface NotchUpdate {
  type: string
  message?: string
  elapsed?: number
}

export interface NotchDisplay {
  state: NotchState
  // Type of the event that set the state; the bar's class names carry it.
  eventType: string
  elapsed: number
  message: string
  exiting: boolean
}

export interface NotchController {
  store: Store<NotchDisplay>
  apply(update: NotchUpdate): void
  dispose(): void
}

const IDLE: NotchDisplay = { state: 'idle', eventType: '', elapsed: 0, message: '', exiting: false }

// The display's states and timers; `hide` hides the window once a display has ended.
export function createNotchController(hide: () => void, now: () => number = Date.now): NotchController {
  const store = createStore<NotchDisplay>(IDLE)
  let tick: ReturnType<typeof setInterval> | undefined
  let holdTimer: ReturnType<typeof setTimeout> | undefined
  let exitTimer: ReturnType<typeof setTimeout> | undefined

  const stopTick = () => {
    if (tick !== undefined) clearInterval(tick)
    tick = undefined
  }
  const clearTimers = () => {
    if (holdTimer !== undefined) clearTimeout(holdTimer)
    if (exitTimer !== undefined) clearTimeout(exitTimer)
    holdTimer = exitTimer = undefined
  }

  const startExit = () => {
    holdTimer = undefined
    store.setState({ exiting: true })
    exitTimer = setTimeout(() => {
      exitTimer = undefined
      store.setState(IDLE, true)
      hide()
    }, EXIT_MS)
  }

  const enter = (state: NotchState, eventType: string, message?: string) => {
    clearTimers()
    // A repeated "recording" restarts the tick too.
    stopTick()
    const next: NotchDisplay = { ...store.getState(), state, eventType, exiting: false }
    if (state === 'error') next.message = message ? message : DEFAULT_ERROR
    if (state === 'recording') {
      const start = now()
      next.elapsed = 0
      tick = setInterval(() => store.setState({ elapsed: Math.floor((now() - start) / 1000) }), TICK_MS)
    }
    store.setState(next, true)
    const hold = HOLD_MS[state]
    if (hold !== undefined) holdTimer = setTimeout(startExit, hold)
  }

  return {
    store,
    apply(update) {
      if (!update || typeof update.type !== 'string' || !Object.hasOwn(EVENT_STATES, update.type)) return
      const state = EVENT_STATES[update.type]
      const message = update.type === 'voice_error' && 'message' in update ? update.message : undefined
      enter(state, update.type, typeof message === 'string' ? message : undefined)
    },
    dispose() {
      clearTimers()
      stopTick()
    },
  }
}
