// The main page's start-up questions to the shell that decide its connection, asked by the entry
// while the App chunk still loads; the provider's start-up takes the answers instead of asking
// again. When the paired list says no remote backend is active, the socket to the local sidecar
// opens at once too: the transport takes it over when the start-up connects. The legacy notice
// check stays with the provider, after the first frame: the shell makes its hidden windows when
// that question comes. Only small modules here (entry chunk).
import { activeOf, normalizeFile } from '../../features/remote/pairing/pairedSidecarsFile'
import { openEarlySocket } from '../../lib/transport/earlySocket'
import { getCurrentDeepLinks } from '../../shell/deepLink'
import { heldPayloads, holdEvent } from '../../shell/heldEvents'
import { pairingCommands } from '../../shell/commands/pairing'
import { SIDECAR_ERROR_EVENT, readSidecarError } from '../../shell/sidecarError'

export interface StartupAnswers {
  deepLinks: Promise<string[] | null>
  pairedSidecars: Promise<unknown>
}

let asked = false
let answers: StartupAnswers | null = null

function quiet<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {}) // the taker handles a failure
  return promise
}

function fatalSidecarError(): boolean {
  return heldPayloads(SIDECAR_ERROR_EVENT).some((p) => readSidecarError(p).fatal)
}

export function askStartupQuestions(openSocket: () => void = openEarlySocket): void {
  if (asked) return
  asked = true
  // First, so that a sidecar failure the shell queued before the page existed has arrived by the
  // time the answers below do (the shell answers in order); the store takes it over later.
  const holding = holdEvent(SIDECAR_ERROR_EVENT).catch(() => {})
  // The list before the links: its answer decides the socket.
  const pairedSidecars = quiet(pairingCommands().readPairedSidecars())
  answers = { deepLinks: quiet(getCurrentDeepLinks()), pairedSidecars }
  // An unreadable list starts the local sidecar too, as the backend manager does with it.
  const local = answers.pairedSidecars.then(
    (raw) => activeOf(normalizeFile(raw)) === null,
    () => true,
  )
  void Promise.all([local, holding]).then(([isLocal]) => {
    // After a fatal sidecar failure the page makes no attempt until the user asks; once the
    // provider has taken the answers, its start-up connects by itself.
    if (isLocal && !fatalSidecarError() && answers !== null) openSocket()
  })
}

// The answers, once; null when the entry did not ask (a test, a second mount).
export function takeStartupAnswers(): StartupAnswers | null {
  const taken = answers
  answers = null
  return taken
}
