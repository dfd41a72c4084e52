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

let started = false

// Loads those parts once the first screen is up, so the first chat, channel or folder opened does
// not wait for them.
export function loadBehindFirstScreen(): void {
  if (started) return
  started = true
  void afterFirstScreen().then(() => {
    for (const load of BEHIND_FIRST_SCREEN) load().catch((error: unknown) => console.warn('[App] loading a deferred part failed:', error))
  })
}
