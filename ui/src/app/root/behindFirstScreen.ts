import type { ChannelViewProps } from '../../features/team'
import { loadMarkdown } from '../../features/chat'
import { deferredComponent } from '../../lib/deferred'
import { localTransport } from '../../lib/transport'

// Parts of the main page that its first screen does not draw: they load behind it, so the page
// reaches its socket sooner.
// The channel screen comes with the Markdown renderer, so its timeline never grows under it.
export const channelView = deferredComponent<ChannelViewProps>(() =>
  Promise.all([import('../../features/team'), loadMarkdown()]).then(([team]) => team.ChannelView),
)

const BEHIND_FIRST_SCREEN = [loadMarkdown, channelView.preload]
// When the start-up never gets to the socket (a notice waiting for an answer, say).
export const LOAD_BEHIND_AFTER_MS = 3000

let started = false

// Loads those parts once the page has asked for its socket (their fetch and parse then overlap the
// connect), so the first chat or channel opened does not wait for them.
export function loadBehindFirstScreen(): void {
  if (started) return
  started = true
  let done = false
  const start = () => {
    if (done) return
    done = true
    stop()
    clearTimeout(timer)
    for (const load of BEHIND_FIRST_SCREEN) load().catch((error: unknown) => console.warn('[App] loading a deferred part failed:', error))
  }
  const stop = localTransport.onStateChange((state) => {
    if (state !== 'disconnected') start()
  })
  const timer = setTimeout(start, LOAD_BEHIND_AFTER_MS)
  if (localTransport.getState() !== 'disconnected') start()
}
