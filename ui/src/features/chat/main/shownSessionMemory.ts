import type { AppActions } from '../../../store'
import type { MainViewModel } from './useMainViewModel'

type ChoiceActions = Pick<AppActions, 'forgetStoredSessionChoice' | 'storeSessionChoice'>

// Only a chat or a channel shows a session that could fail again at the next start.
export function forgetShownSession(actions: ChoiceActions, area: MainViewModel['area'], sessionId: string | null): void {
  if ((area === 'chat' || area === 'channel') && sessionId) actions.forgetStoredSessionChoice()
}

export function rememberShownSession(actions: ChoiceActions, sessionId: string | null): void {
  if (sessionId) actions.storeSessionChoice(sessionId)
}
