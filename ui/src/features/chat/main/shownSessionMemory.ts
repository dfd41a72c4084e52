import { ACTIVE_SESSION_KEY } from '../../../store'
import { writeKey, type KeyValueStorage } from '../../../store/safeStorage'
import type { MainViewModel } from './useMainViewModel'

// A chat or channel that failed while shown is not opened again by itself at the next start: the
// stored choice becomes none (the empty text, which the start keeps, where no key would pick the
// first listed session) until the user picks a session or reloads the pane.
export function forgetShownSession(storage: KeyValueStorage | null, area: MainViewModel['area'], sessionId: string | null): void {
  if ((area === 'chat' || area === 'channel') && sessionId) writeKey(storage, ACTIVE_SESSION_KEY, '')
}

export function rememberShownSession(storage: KeyValueStorage | null, sessionId: string | null): void {
  if (sessionId) writeKey(storage, ACTIVE_SESSION_KEY, sessionId)
}
