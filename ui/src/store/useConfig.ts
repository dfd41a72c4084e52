import { useMemo } from 'react'
import { bridge, rpcChannels } from '../lib/protocol'
import { useStore } from '../lib/store'
import { appStore } from './appStore'
import type { AppState } from './storeTypes'

export type ConfigRecord = Record<string, unknown>

const selectConfig = (s: AppState) => s.config

export function updateConfigAsync(key: string, value: unknown): Promise<unknown> {
  return bridge.invoke(rpcChannels.config.set, { key, value })
}

export function updateConfigBatchAsync(updates: Record<string, unknown>): Promise<unknown> {
  return bridge.invoke(rpcChannels.config.setBatch, { updates })
}

// The page never edits the record itself: changes go to the backend and come back as a new record.
export function updateConfig(key: string, value: unknown): void {
  updateConfigAsync(key, value).catch((error: unknown) => console.error('Failed to update config:', error))
}

export function updateConfigBatch(updates: Record<string, unknown>): void {
  updateConfigBatchAsync(updates).catch((error: unknown) => console.error('Failed to update config batch:', error))
}

export interface UseConfig {
  config: ConfigRecord | null
  updateConfig: typeof updateConfig
  updateConfigAsync: typeof updateConfigAsync
  updateConfigBatch: typeof updateConfigBatch
  updateConfigBatchAsync: typeof updateConfigBatchAsync
}

export function useConfig(): UseConfig {
  const config = useStore(appStore, selectConfig)
  return useMemo(() => ({ config, updateConfig, updateConfigAsync, updateConfigBatch, updateConfigBatchAsync }), [config])
}
