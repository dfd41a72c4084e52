import { useCallback, useEffect, useMemo, useState } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'

export interface SnapshotVersion {
  id: string
  createdAt: number
  size: number
}

export interface SnapshotFileRecord {
  filePath: string
  relativePath: string
  isDeleted: boolean
  snapshotCount: number
  latestSnapshotAt: number
}

export interface SnapshotConfig {
  enabled?: boolean
  [key: string]: unknown
}

export function isSnapshotVersion(v: unknown): v is SnapshotVersion {
  const x = v as SnapshotVersion
  return !!x && typeof x.id === 'string' && typeof x.createdAt === 'number' && typeof x.size === 'number'
}

export function useSnapshots(cwd: string | null) {
  const [loaded, setLoaded] = useState<{ cwd: string; config: SnapshotConfig } | null>(null)
  const [loading, setLoading] = useState(false)

  const fetchConfig = useCallback(async (workspace: string) => {
    return bridge.invoke<SnapshotConfig>(rpcChannels.snapshot.getConfig, { cwd: workspace })
  }, [])

  useEffect(() => {
    if (!cwd) return
    let live = true
    fetchConfig(cwd).then(
      (config) => live && setLoaded({ cwd, config }),
      (error) => console.error('Failed to load snapshot config:', error),
    )
    return () => {
      live = false
    }
  }, [cwd, fetchConfig])

  const config = loaded && loaded.cwd === cwd ? loaded.config : null

  const toggleEnabled = useCallback(
    async (enabled: boolean) => {
      if (!cwd) return
      setLoading(true)
      try {
        await bridge.invoke(rpcChannels.snapshot.enable, { cwd, enabled })
        const next = await fetchConfig(cwd)
        setLoaded({ cwd, config: next })
      } catch (error) {
        console.error('Failed to toggle snapshot:', error)
      } finally {
        setLoading(false)
      }
    },
    [cwd, fetchConfig],
  )

  const operations = useMemo(
    () => ({
      listFiles: async (includeDeleted = false): Promise<SnapshotFileRecord[]> => {
        if (!cwd) return []
        return bridge.invoke<SnapshotFileRecord[]>(rpcChannels.snapshot.listFiles, { cwd, includeDeleted })
      },
      listVersions: async (filePath: string): Promise<SnapshotVersion[]> => {
        if (!cwd) return []
        return bridge.invoke<SnapshotVersion[]>(rpcChannels.snapshot.listVersions, { cwd, filePath })
      },
      getContent: async (filePath: string, snapshotId: string): Promise<string> => {
        if (!cwd) throw new Error('No workspace')
        const r = await bridge.invoke<{ content?: unknown }>(rpcChannels.snapshot.getContent, { cwd, filePath, snapshotId })
        if (typeof r?.content !== 'string') throw new Error('Snapshot content missing from the answer')
        return r.content
      },
      restore: async (filePath: string, snapshotId: string): Promise<void> => {
        if (!cwd) return
        await bridge.invoke(rpcChannels.snapshot.restore, { cwd, filePath, snapshotId })
      },
    }),
    [cwd],
  )

  return { config, enabled: config?.enabled === true, loading, toggleEnabled, ...operations }
}
