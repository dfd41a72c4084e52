import { bridge, rpcChannels } from '../../../lib/protocol'

export const START_WATCH_RETRY_DELAYS_MS = [200, 600, 1800]

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** Asks the backend to watch a workspace, retrying a failure three times. Never rejects. */
export async function startWatch(cwd: string): Promise<void> {
  let lastError: unknown
  for (let attempt = 0; attempt <= START_WATCH_RETRY_DELAYS_MS.length; attempt++) {
    if (attempt > 0) await sleep(START_WATCH_RETRY_DELAYS_MS[attempt - 1])
    try {
      await bridge.invoke(rpcChannels.workspace.startWatch, { cwd })
      return
    } catch (error) {
      lastError = error
    }
  }
  console.warn('[workspace] startWatch retry exhausted', cwd, lastError)
}

export async function stopWatch(cwd: string): Promise<void> {
  try {
    await bridge.invoke(rpcChannels.workspace.stopWatch, { cwd })
  } catch (error) {
    console.warn('[workspace] stopWatch failed', cwd, error)
  }
}
