import { useEffect } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { readForPreview } from '../opening/readForPreview'
import { usePreview } from './PreviewProvider'

export const FILE_POLL_INTERVAL_MS = 1000

/** Re-reads the active file when its modification time changes on disk. */
export function useActiveFilePoll(): void {
  const { activeTab, updateTabContent } = usePreview()
  const id = activeTab?.id
  const path = activeTab?.path
  const contentType = activeTab?.contentType
  const language = activeTab?.language ?? 'text'

  useEffect(() => {
    if (!id || !path || !contentType || contentType === 'diff') return
    let remembered: unknown = undefined
    let running = false
    let live = true
    const tick = async () => {
      if (running) return
      running = true
      try {
        const stat = await bridge.invoke<{ mtime?: unknown } | null>(rpcChannels.workspace.statFile, { filePath: path })
        const mtime = stat?.mtime
        if (remembered !== undefined && mtime !== remembered) {
          const result = await readForPreview(path, { supported: true, kind: contentType, language })
          if (live) updateTabContent(id, result.content)
        }
        remembered = mtime
      } catch {
        // A failed check or read keeps the old time, so the next tick tries again.
      } finally {
        running = false
      }
    }
    // The first check only notes the time; making it at once narrows the window in which a change
    // made right after the file was read would go unseen.
    void tick()
    const timer = setInterval(() => void tick(), FILE_POLL_INTERVAL_MS)
    return () => {
      live = false
      clearInterval(timer)
    }
  }, [id, path, contentType, language, updateTabContent])
}
