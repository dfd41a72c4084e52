import { useEffect, useState } from 'react'
import { bridge, rpcChannels } from '../deps'

// Images of local files, read through the backend as data URIs and kept for the page's life.
const cache = new Map<string, Promise<string>>()

function load(path: string): Promise<string> {
  let pending = cache.get(path)
  if (!pending) {
    pending = bridge.invoke<{ dataUri?: unknown }>(rpcChannels.workspace.readImageBase64, { filePath: path }).then((r) => {
      if (typeof r?.dataUri !== 'string') throw new Error('no image data')
      return r.dataUri
    })
    pending.catch(() => cache.delete(path))
    cache.set(path, pending)
  }
  return pending
}

export function useLocalImage(path: string | null): { src: string | null; loading: boolean; failed: boolean } {
  const [result, setResult] = useState<{ path: string; src: string | null; failed: boolean } | null>(null)
  useEffect(() => {
    if (!path) return
    let live = true
    load(path).then(
      (src) => live && setResult({ path, src, failed: false }),
      () => live && setResult({ path, src: null, failed: true }),
    )
    return () => {
      live = false
    }
  }, [path])
  if (!path) return { src: null, loading: false, failed: false }
  if (!result || result.path !== path) return { src: null, loading: true, failed: false }
  return { src: result.src, loading: false, failed: result.failed }
}
