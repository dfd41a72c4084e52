import { ArrowLeft, History, Pause, Pencil, Play, Trash2, Zap } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'
import { errorMessage, useAppStore, useConfig, type AppState } from '../../../store'
import { AlertLine, ConfirmBox } from '../ConfirmBox'
import { cutText, formatRunTime, isAutoPaused, newCronJob, resultTone, type CronJob, type CronRunRecord } from './cronJobs'
import { TriggerEditor } from './TriggerEditor'
import { useCronJobs } from './useCronJobs'

const TONE_CLASS = { success: 'text-green-600', skipped: 'text-amber-600', failure: 'text-destructive' } as const

const selectPersonas = (s: AppState) => s.personas.list
function personaChoices(list: unknown[]): Array<{ id: string; name: string }> {
  return list.filter(
    (p): p is { id: string; name: string } =>
      !!p && typeof p === 'object' && typeof (p as { id?: unknown }).id === 'string' && typeof (p as { name?: unknown }).name === 'string',
  )
}

function IconButton({ title, onClick, disabled, children }: { title: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      className="inline-flex h-7 w-7 cursor-pointer items-center justify-center rounded hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
    >
      {children}
    </button>
  )
}

interface EditorState {
  job: CronJob
  editing: boolean
}

export function TriggersPanel() {
  const { t, i18n } = useTranslation()
  const { cronJobs, refreshCronJobs, saveCronJob, removeCronJob, toggleCronJob, runCronJob, loadCronHistory } = useCronJobs()
  const { config } = useConfig()
  const personas = personaChoices(useAppStore(selectPersonas))
  const agents = Array.isArray(config?.enabledAgents) ? config.enabledAgents.filter((a): a is string => typeof a === 'string') : []
  const defaultCwd = typeof config?.defaultCronCwd === 'string' ? config.defaultCronCwd : ''

  const [editor, setEditor] = useState<EditorState | null>(null)
  const [alert, setAlert] = useState<string | null>(null)
  const [confirming, setConfirming] = useState<CronJob | null>(null)
  const [historyFor, setHistoryFor] = useState<string | null>(null)
  const [historyCache, setHistoryCache] = useState<Record<string, CronRunRecord[]>>({})
  const [loadingHistory, setLoadingHistory] = useState<string | null>(null)
  const [running, setRunning] = useState<string | null>(null)

  useEffect(() => {
    refreshCronJobs().catch(() => {})
  }, [refreshCronJobs])

  const time = (stamp: string | undefined) => formatRunTime(stamp, i18n.language)
  const fail = (error: unknown) => setAlert(errorMessage(error))

  const runNow = async (job: CronJob) => {
    setRunning(job.id)
    try {
      const result = await runCronJob(job.id)
      if (!result.success && result.error) setAlert(result.error)
    } catch (error) {
      fail(error)
    } finally {
      setRunning(null)
    }
  }

  const toggleHistory = async (job: CronJob) => {
    if (historyFor === job.id) return setHistoryFor(null)
    setHistoryFor(job.id)
    setLoadingHistory(job.id)
    try {
      const records = await loadCronHistory(job.id, 10)
      setHistoryCache((cache) => ({ ...cache, [job.id]: records }))
    } catch {
      // The area shows what it had before.
    } finally {
      setLoadingHistory((current) => (current === job.id ? null : current))
    }
  }

  const confirmDelete = () => {
    const job = confirming
    setConfirming(null)
    if (job) removeCronJob(job.id).catch(fail)
  }

  const historyArea = (job: CronJob) => {
    if (loadingHistory === job.id) return <p className="text-xs text-muted-foreground">{t('assistants.triggers.running')}</p>
    const records = historyCache[job.id]
    if (!records || records.length === 0) return <p className="text-xs text-muted-foreground">{t('assistants.triggers.historyEmpty')}</p>
    return (
      <table className="w-full text-xs">
        <tbody>
          {records.map((r) => (
            <tr key={r.id}>
              <td className="py-0.5 pr-3">{time(r.startedAt) ?? t('assistants.triggers.never')}</td>
              <td className={`py-0.5 pr-3 ${TONE_CLASS[resultTone(r.status)]}`}>{r.status}</td>
              <td className="py-0.5 text-muted-foreground">{r.error ?? ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
    )
  }

  const jobRow = (job: CronJob) => {
    const paused = isAutoPaused(job)
    const lastRun = time(job.lastRun)
    const nextRun = time(job.nextRun)
    return (
      <div key={job.id} className="rounded-md border border-border p-3" data-trigger-row={job.id}>
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0 space-below-1">
            <div className="flex flex-wrap items-center gap-2">
              <span className="text-sm font-medium">{job.name}</span>
              {paused ? (
                <span className="rounded bg-amber-500/15 px-1.5 py-0.5 text-xs text-amber-600" data-badge="auto-paused">
                  {t('assistants.triggers.autoPaused', { count: job.consecutiveFailures })}
                </span>
              ) : job.enabled ? (
                <span className="rounded bg-green-500/15 px-1.5 py-0.5 text-xs text-green-600" data-badge="active">
                  {t('assistants.triggers.active')}
                </span>
              ) : (
                <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground" data-badge="paused">
                  {t('assistants.triggers.paused')}
                </span>
              )}
            </div>
            <div className="text-xs text-muted-foreground">
              <code className="rounded bg-muted px-1">{job.schedule}</code>
              {job.scheduleDescription ? ` · ${job.scheduleDescription}` : null}
            </div>
            <div className="text-xs text-muted-foreground" data-run-times="">
              {lastRun !== null ? (
                <>
                  {t('assistants.triggers.lastRun')}
                  {lastRun}
                  {job.lastResult ? (
                    <>
                      {' '}
                      <span className={TONE_CLASS[resultTone(job.lastResult)]}>({job.lastResult})</span>
                    </>
                  ) : null}
                </>
              ) : (
                t('assistants.triggers.neverRun')
              )}
              {nextRun !== null ? (
                <>
                  {t('assistants.triggers.nextRun')}
                  {nextRun}
                </>
              ) : null}
            </div>
            {job.lastError ? (
              <div className="text-xs text-destructive" data-last-error="">
                {t('assistants.triggers.errorPrefix')}
                {cutText(job.lastError, 100)}
              </div>
            ) : null}
            <div className="break-words text-xs">{cutText(job.message, 80)}</div>
          </div>
          <div className="flex shrink-0 items-center">
            <IconButton
              title={running === job.id ? t('assistants.triggers.running') : t('assistants.triggers.runNow')}
              disabled={running !== null}
              onClick={() => void runNow(job)}
            >
              <Zap className="h-4 w-4" />
            </IconButton>
            <IconButton title={job.enabled ? t('common.pause') : t('common.resume')} onClick={() => toggleCronJob(job.id).catch(fail)}>
              {job.enabled ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
            </IconButton>
            <IconButton
              title={historyFor === job.id ? t('assistants.triggers.hideHistory') : t('assistants.triggers.viewHistory')}
              onClick={() => void toggleHistory(job)}
            >
              <History className="h-4 w-4" />
            </IconButton>
            <IconButton title={t('common.edit')} onClick={() => setEditor({ job: structuredClone(job), editing: true })}>
              <Pencil className="h-4 w-4" />
            </IconButton>
            <IconButton title={t('common.delete')} onClick={() => setConfirming(job)}>
              <Trash2 className="h-4 w-4" />
            </IconButton>
          </div>
        </div>
        {historyFor === job.id ? (
          <div className="mt-2 border-t border-border pt-2" data-trigger-history="">
            {historyArea(job)}
          </div>
        ) : null}
      </div>
    )
  }

  return (
    <div className="space-below-4" data-triggers-panel="">
      <header className="flex items-center gap-2">
        {editor ? (
          <IconButton title={t('common.back')} onClick={() => setEditor(null)}>
            <ArrowLeft className="h-4 w-4" />
          </IconButton>
        ) : null}
        <h2 className="text-base font-semibold">{t('assistants.triggers.title')}</h2>
      </header>
      <AlertLine text={alert} onDismiss={() => setAlert(null)} />
      <section className="space-below-2">
        <h3 className="text-sm font-medium">{t('assistants.triggers.scheduledTasks')}</h3>
        <p className="text-xs text-muted-foreground">{t('assistants.triggers.description')}</p>
        {cronJobs.length === 0 ? <p className="text-sm text-muted-foreground">{t('assistants.triggers.emptyState')}</p> : cronJobs.map(jobRow)}
      </section>
      {editor ? (
        <TriggerEditor
          key={editor.job.id}
          job={editor.job}
          editing={editor.editing}
          agents={agents}
          personas={personas}
          defaultCwd={defaultCwd}
          onSave={saveCronJob}
          onClose={() => setEditor(null)}
        />
      ) : (
        <Button variant="outline" onClick={() => setEditor({ job: newCronJob(), editing: false })}>
          {t('assistants.triggers.addNew')}
        </Button>
      )}
      <ConfirmBox
        question={confirming ? t('assistants.triggers.confirmDelete', { name: confirming.name }) : null}
        onConfirm={confirmDelete}
        onCancel={() => setConfirming(null)}
      />
    </div>
  )
}
