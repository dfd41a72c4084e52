import { useEffect, useState } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'

// One page-wide map from a local path to the data URI the backend gave for it; failures are not kept.
export const localImageCache = new Map<string, string>()

// Only image payloads may become an image source.
export function isImageDataUri(value: unknown): value is string {
  return typeof value === 'string' && /^data:image\/[a-z0-9.+-]+[;,]/i.test(value)
}

// A path on another host (\\host\share) would make the backend reach out to that host.
export function isNetworkSharePath(path: string): boolean {
  return path.startsWith('\\\\') || path.startsWith('//')
}

interface Loaded {
  path: string
  dataUri?: string
  error: boolean
}

export function useLocalImage(path: string | null | undefined): { dataUri: string | undefined; error: boolean } {
  const [loaded, setLoaded] = useState<Loaded | null>(null)
  const cached = path ? localImageCache.get(path) : undefined

  useEffect(() => {
    if (!path || localImageCache.has(path)) return
    let live = true
    bridge.invoke<{ dataUri?: unknown }>(rpcChannels.workspace.readImageBase64, { filePath: path }).then(
      (result) => {
        if (!live) return
        const dataUri = result?.dataUri
        if (isImageDataUri(dataUri)) {
          localImageCache.set(path, dataUri)
          setLoaded({ path, dataUri, error: false })
        } else {
          setLoaded({ path, error: true })
        }
      },
      () => {
        if (live) setLoaded({ path, error: true })
      },
    )
    return () => {
      live = false
    }
  }, [path])

  if (!path) return { dataUri: undefined, error: false }
  if (cached) return { dataUri: cached, error: false }
  if (loaded?.path === path) return { dataUri: loaded.dataUri, error: loaded.error }
  return { dataUri: undefined, error: false }
}
