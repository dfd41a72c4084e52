import { useEffect, useState } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'

export const ARCHIVED_RETRY_MS = 5_000

export interface ArchivedChannel {
  channelId: string
  name: string
  status: string
}

function archivedOf(value: unknown): ArchivedChannel[] {
  const list = Array.isArray(value) ? value : Array.isArray((value as { channels?: unknown })?.channels) ? (value as { channels: unknown[] }).channels : []
  return list.filter(
    (c): c is ArchivedChannel =>
      !!c && typeof c === 'object' && (c as ArchivedChannel).status === 'archived' && typeof (c as ArchivedChannel).channelId === 'string',
  )
}

export function useArchivedChannels(): ArchivedChannel[] {
  const [list, setList] = useState<ArchivedChannel[]>([])
  useEffect(() => {
    let alive = true
    let retry: ReturnType<typeof setTimeout> | null = null
    let generation = 0
    const fetchList = () => {
      if (retry) clearTimeout(retry)
      retry = null
      const mine = ++generation
      bridge.invoke(rpcChannels.team.list, { includeArchived: true }).then(
        (result) => alive && mine === generation && setList(archivedOf(result)),
        (error) => {
          if (!alive || mine !== generation) return
          console.warn('[useArchivedChannels] team.list failed, will retry:', error)
          retry = setTimeout(fetchList, ARCHIVED_RETRY_MS)
        },
      )
    }
    fetchList()
    const offCreated = bridge.on(rpcChannels.team.onCreated, fetchList)
    const offUpdated = bridge.on(rpcChannels.team.onUpdated, fetchList)
    return () => {
      alive = false
      if (retry) clearTimeout(retry)
      offCreated()
      offUpdated()
    }
  }, [])
  return list
}
