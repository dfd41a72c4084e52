import { useMemo } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, useAppStore, type AppState } from '../../../store'
import { readCronJobs, readRunRecords, type CronJob, type CronRunOnceResult, type CronRunRecord } from './cronJobs'

const ch = rpcChannels.triggers

// Every announced change replaces the list, whether or not the panel is open.
bridge.on<{ jobs?: unknown }>(ch.onJobUpdated, (data) => {
  if (Array.isArray(data?.jobs)) appStore.actions.updateCronJobs(data.jobs)
})

async function storeList(request: Promise<unknown>, failure: string): Promise<CronJob[]> {
  try {
    const list = await request
    const stored = Array.isArray(list) ? list : []
    appStore.actions.updateCronJobs(stored)
    return readCronJobs(stored)
  } catch (error) {
    console.error(failure, error)
    throw error
  }
}

export const cronOperations = {
  refreshCronJobs: () => storeList(bridge.invoke(ch.cronList), 'Failed to refresh cron jobs:'),
  saveCronJob: (job: CronJob) => storeList(bridge.invoke(ch.cronSave, { job }), 'Failed to save cron job:'),
  removeCronJob: (id: string) => storeList(bridge.invoke(ch.cronRemove, { id }), 'Failed to remove cron job:'),
  toggleCronJob: (id: string) => storeList(bridge.invoke(ch.cronToggle, { id }), 'Failed to toggle cron job:'),
  async runCronJob(id: string): Promise<CronRunOnceResult> {
    try {
      const result = await bridge.invoke<Partial<CronRunOnceResult> | null>(ch.cronRunOnce, { id })
      return { success: result?.success === true, ...(typeof result?.error === 'string' ? { error: result.error } : {}) }
    } catch (error) {
      console.error('Failed to run cron job:', error)
      throw error
    }
  },
  async loadCronHistory(id: string, limit = 5): Promise<CronRunRecord[]> {
    return readRunRecords(await bridge.invoke(ch.cronHistory, { id, limit }))
  },
}

const selectCron = (s: AppState) => s.cron

export function useCronJobs() {
  const stored = useAppStore(selectCron)
  const cronJobs = useMemo(() => readCronJobs(stored), [stored])
  return { cronJobs, ...cronOperations }
}
