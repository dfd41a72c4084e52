import type { ChannelViewProps } from '../../features/team'
import { loadMessageList } from '../../features/chat'
import { loadMarkdown } from '../../components/markdown'
import { afterFirstScreen, deferredComponent } from '../../lib/deferred'

// Parts of the main page that its first screen does not draw: they load behind it, so the page
// reaches its socket sooner.

// The channel screen comes with the Markdown renderer, so its timeline never grows under it.
export const channelView = deferredComponent<ChannelViewProps>(() =>
  Promise.all([import('../../features/team'), loadMarkdown()]).then(([team]) => team.ChannelView),
)

// The file tree of the current folder (with its windowed list).
export const workspacePanel = deferredComponent<{ cwd: string; isProcessing: boolean }>(() =>
  import('../../features/workspace/tree/WorkspacePanel').then((module) => module.WorkspacePanel),
)

const BEHIND_FIRST_SCREEN = [loadMessageList, loadMarkdown, channelView.preload, workspacePanel.preload]

// A performance mark set once every one of those loads has ended, failed ones included: from then
// on a navigation away stops none of the page's own loads (loads stopped that way fail, and the
// page used to answer that with a reload that replaced the navigation).
export const BEHIND_FIRST_SCREEN_LOADED = 'kova:behind-first-screen-loaded'

let started = false

// Loads those parts once the first screen is up, so the first chat, channel or folder opened does
// not wait for them.
export function loadBehindFirstScreen(): void {
  if (started) return
  started = true
  void afterFirstScreen()
    .then(() => Promise.all(BEHIND_FIRST_SCREEN.map((load) => load().catch((error: unknown) => console.warn('[App] loading a deferred part failed:', error)))))
    .then(() => performance.mark(BEHIND_FIRST_SCREEN_LOADED))
}
