import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, SettingsLabel, useSaveStatus, type SettingsTabProps } from '../../../components/settings'
import { Button, ProgressBar, Switch, Textarea, mergeClassNames } from '../../../components/ui'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { openUrl } from '../../../shell'
import { useConfig } from '../../../store/useConfig'
import { readModelList, sizeText } from '../localModels/localModels'
import { DEFAULT_LLM_MODEL, asSection, llmWith } from '../speechSettings'
import { llmBlockedText, useBackendIdentity, useLlmStatus } from '../localModels/useLlmStatus'
import type { Progress } from '../localModels/useLocalSpeechModels'
import { errorMessage } from '../../../lib/errorMessage'

export const FALLBACK_LLM_NAME = 'Qwen3 0.6B (Q8_0)'
export const FALLBACK_LLM_BYTES = 610 * 1_048_576

export const ASR_SAMPLES = [
  {
    id: 'chinese-no-punct',
    title: '中文语音（无标点）',
    input: '嗯我觉得这个方案可以但是我们需要考虑一下性能的问题因为用户量可能会很大所以数据库那边要做好分库分表的准备',
  },
  { id: 'mixed-lang', title: '中英混合语音', input: '这个feature我们用react来做前端然后backend用node加上postgres数据库然后deploy到AWS上面' },
  { id: 'structure', title: '语音识别错误修正', input: '我们的产品主要面向B端客户就是那些中小型企业他们需要一个简单好用的CRM系统来管理他们的客户关系' },
] as const

interface TestResult {
  text: string
  rawText: string
  durationMs: number
}
interface AsrResult {
  input: string
  output: string
  rawOutput: string
  durationMs: number
  error?: string
}

const STATE_DOT: Record<string, string> = {
  stopped: 'bg-slate-400',
  starting: 'bg-amber-500',
  ready: 'bg-green-500',
  error: 'bg-red-500',
}

// Server errors may hold web addresses; those open in the system browser.
export function linkifiedParts(text: string): Array<{ text: string; url?: string }> {
  const parts: Array<{ text: string; url?: string }> = []
  let last = 0
  for (const m of text.matchAll(/https?:\/\/\S+/g)) {
    if (m.index > last) parts.push({ text: text.slice(last, m.index) })
    parts.push({ text: m[0], url: m[0] })
    last = m.index + m[0].length
  }
  if (last < text.length) parts.push({ text: text.slice(last) })
  return parts
}

function RawOutput({ raw }: { raw: string }) {
  const { t } = useTranslation()
  return (
    <details className="text-xs">
      <summary className="cursor-pointer text-muted-foreground">{t('llm.asrTestRawOutput')}</summary>
      <pre className="mt-1 max-h-40 overflow-auto whitespace-pre-wrap rounded bg-muted p-2">{raw}</pre>
    </details>
  )
}

export function LlmSettingsTab(_props: SettingsTabProps) {
  const { t } = useTranslation()
  const { config, updateConfig } = useConfig()
  const llm = asSection(config?.llm)
  const identity = useBackendIdentity()
  const { status, refresh } = useLlmStatus(identity.key)
  const [models, setModels] = useState<ReturnType<typeof readModelList>>([])
  const [downloading, setDownloading] = useState(false)
  const [progress, setProgress] = useState<Progress | null>(null)
  const [testing, setTesting] = useState(false)
  const [testResult, setTestResult] = useState<TestResult | null>(null)
  const [asrRunning, setAsrRunning] = useState<string | null>(null)
  const [asrResults, setAsrResults] = useState<Record<string, AsrResult>>({})
  const [customText, setCustomText] = useState('')
  const titleStatus = useSaveStatus()
  const postStatus = useSaveStatus()

  useEffect(() => {
    bridge.invoke(rpcChannels.llm.models).then(
      (m) => setModels(readModelList(m)),
      (e) => console.warn('[llm] models failed:', e),
    )
    return bridge.on(rpcChannels.llm.onProgress, (p) => {
      const d = (p ?? {}) as Record<string, unknown>
      setProgress({ message: typeof d.message === 'string' ? d.message : '', ...(typeof d.percent === 'number' ? { percent: d.percent } : {}) })
    })
  }, [])

  const modelId = typeof llm.modelId === 'string' && llm.modelId ? llm.modelId : DEFAULT_LLM_MODEL
  const listed = models.find((m) => m.id === modelId)
  const name = listed?.name ?? FALLBACK_LLM_NAME
  const size = listed && listed.sizeBytes > 0 ? listed.sizeBytes : FALLBACK_LLM_BYTES
  const blocked = llmBlockedText(identity.remote, status, t('llm.remoteUnsupportedAvx2', 'Checking whether this remote sidecar supports Local LLM...'))
  const downloaded = status?.modelDownloaded === true
  const serverState = status?.serverState ?? 'stopped'

  const download = async () => {
    if (blocked) return
    setDownloading(true)
    setProgress(null)
    try {
      await bridge.invoke(rpcChannels.llm.downloadModel, { modelId })
      await refresh()
    } catch (error) {
      console.error('Download failed:', error)
    } finally {
      setDownloading(false)
      setProgress(null)
    }
  }

  const remove = async () => {
    try {
      if (serverState === 'ready' || serverState === 'starting') await bridge.invoke(rpcChannels.llm.stop)
      await bridge.invoke(rpcChannels.llm.deleteModel, { modelId })
      updateConfig('llm', { ...llm, enabled: false, autoTitle: false, asrPostProcess: false, modelId })
      await refresh()
    } catch (error) {
      console.error('Delete failed:', error)
    }
  }

  const server = (channel: typeof rpcChannels.llm.start | typeof rpcChannels.llm.stop) => {
    bridge.invoke(channel).catch((e) => console.error('[llm] server command failed:', e))
  }

  const changeFeature = (key: 'autoTitle' | 'asrPostProcess', on: boolean) => {
    if (blocked) return
    updateConfig('llm', llmWith(llm, key, on))
    ;(key === 'autoTitle' ? titleStatus : postStatus).trigger()
  }

  const runTest = async () => {
    setTesting(true)
    try {
      const r = ((await bridge.invoke(rpcChannels.llm.test)) ?? {}) as Partial<TestResult>
      setTestResult({ text: String(r.text ?? ''), rawText: String(r.rawText ?? r.text ?? ''), durationMs: Number(r.durationMs) || 0 })
    } catch (error) {
      setTestResult({ text: errorMessage(error), rawText: errorMessage(error), durationMs: 0 })
    } finally {
      setTesting(false)
    }
  }

  const runAsr = async (id: string, text: string) => {
    setAsrRunning(id)
    try {
      const r = ((await bridge.invoke(rpcChannels.llm.testAsr, { text })) ?? {}) as Partial<AsrResult>
      const result: AsrResult = {
        input: String(r.input ?? text),
        output: String(r.output ?? ''),
        rawOutput: String(r.rawOutput ?? r.output ?? ''),
        durationMs: Number(r.durationMs) || 0,
        ...(r.error ? { error: String(r.error) } : {}),
      }
      setAsrResults((all) => ({ ...all, [id]: result }))
    } catch (error) {
      setAsrResults((all) => ({ ...all, [id]: { input: text, output: '', rawOutput: '', durationMs: 0, error: errorMessage(error) } }))
    } finally {
      setAsrRunning(null)
    }
  }

  const runAll = async () => {
    for (const sample of ASR_SAMPLES) await runAsr(sample.id, sample.input)
  }

  const asrBusy = asrRunning !== null || blocked !== null
  const asrCard = (result: AsrResult | undefined) =>
    result ? (
      result.error ? (
        <p className="text-xs text-destructive">{result.error}</p>
      ) : (
        <div className="space-below-1 text-xs">
          <p>{result.output}</p>
          <p className="text-muted-foreground">{result.durationMs}ms</p>
          {result.rawOutput !== result.output ? <RawOutput raw={result.rawOutput} /> : null}
        </div>
      )
    ) : null

  return (
    <div className="space-below-4" data-llm-tab="">
      <SettingsCard title={t('llm.model')} description={t('llm.modelDescription')}>
        <div className="flex items-center justify-between gap-4">
          <div className="min-w-0">
            <p className="text-sm font-medium">{name}</p>
            <p className="text-xs text-muted-foreground">{sizeText(size)}</p>
          </div>
          {downloaded ? (
            <div className="flex items-center gap-2">
              <span className="text-xs text-green-600">{t('llm.downloaded')}</span>
              <Button size="sm" variant="ghost" onClick={() => void remove()}>
                {t('llm.delete')}
              </Button>
            </div>
          ) : (
            <span title={blocked ?? undefined}>
              <Button size="sm" data-llm-download="" disabled={downloading || blocked !== null} onClick={() => void download()}>
                {downloading ? t('llm.downloading') : t('llm.download')}
              </Button>
            </span>
          )}
        </div>
        {downloading && progress ? (
          <div className="space-below-1" data-llm-progress="">
            <ProgressBar percent={progress.percent ?? 0} className="h-2" />
            <p className="text-xs text-muted-foreground">{progress.message}</p>
          </div>
        ) : null}
        {status?.binaryInstalled !== true ? (
          <p className="rounded-md border border-yellow-500/40 bg-yellow-500/10 p-2 text-xs">{t('llm.binaryNotFound')}</p>
        ) : null}
        {blocked ? (
          <p className="rounded-md border border-yellow-500/40 bg-yellow-500/10 p-2 text-xs" data-llm-blocked="">
            {blocked}
          </p>
        ) : null}
      </SettingsCard>

      {status && downloaded ? (
        <SettingsCard title={t('llm.runtimeStatus')}>
          <div className="flex items-start justify-between gap-4">
            <div className="min-w-0 space-below-1 text-sm">
              <div className="flex items-center gap-2">
                <span className={mergeClassNames('h-2 w-2 rounded-full', STATE_DOT[serverState] ?? STATE_DOT.stopped)} />
                <span data-llm-state={serverState}>{t(`llm.server.${serverState}`)}</span>
              </div>
              <p className="text-xs text-muted-foreground">
                {t('llm.runtime')}: {status.binaryInstalled === false ? t('llm.runtimeUnavailable') : 'llama-server'}
              </p>
              <p className="text-xs text-muted-foreground">
                {t('llm.selectedModel')}: {listed?.name ?? status.modelId ?? modelId}
              </p>
              {status.serverError ? (
                <pre className="select-text whitespace-pre-wrap text-xs text-destructive">
                  {linkifiedParts(status.serverError).map((part, i) =>
                    part.url ? (
                      <a
                        key={i}
                        href={part.url}
                        className="underline"
                        onClick={(e) => {
                          e.preventDefault()
                          void openUrl(part.url!).catch(() => {})
                        }}
                      >
                        {part.text}
                      </a>
                    ) : (
                      <span key={i}>{part.text}</span>
                    ),
                  )}
                </pre>
              ) : null}
            </div>
            {serverState === 'ready' ? (
              <Button size="sm" variant="outline" onClick={() => server(rpcChannels.llm.stop)}>
                {t('llm.stopServer')}
              </Button>
            ) : serverState === 'stopped' || serverState === 'error' ? (
              <Button size="sm" disabled={blocked !== null} onClick={() => server(rpcChannels.llm.start)}>
                {t('llm.startServer')}
              </Button>
            ) : null}
          </div>
        </SettingsCard>
      ) : null}

      <SettingsCard title={t('llm.features')} description={t('llm.featuresDescription')}>
        {(
          [
            ['autoTitle', 'llm.autoTitle', 'llm.autoTitleDescription', titleStatus],
            ['asrPostProcess', 'llm.asrPostProcess', 'llm.asrPostProcessDescription', postStatus],
          ] as const
        ).map(([key, label, description, saveStatus]) => (
          <div key={key} className="flex items-start justify-between gap-4">
            <div className="min-w-0">
              <SettingsLabel htmlFor={`llm-${key}`} save={saveStatus}>
                {t(label)}
              </SettingsLabel>
              <p className="text-xs text-muted-foreground">{t(description)}</p>
            </div>
            <span title={blocked ?? undefined}>
              <Switch
                id={`llm-${key}`}
                data-llm-feature={key}
                checked={llm[key] === true}
                disabled={!downloaded || blocked !== null}
                onCheckedChange={(on) => changeFeature(key, on)}
              />
            </span>
          </div>
        ))}
      </SettingsCard>

      {downloaded ? (
        <SettingsCard title={t('llm.test')} description={t('llm.testDescription')}>
          <Button size="sm" disabled={testing || blocked !== null} onClick={() => void runTest()}>
            {testing ? t('llm.testing') : t('llm.runTest')}
          </Button>
          {testResult ? (
            <div className="space-below-1 text-xs" data-llm-test-result="">
              <p>“{testResult.text}”</p>
              <p className="text-muted-foreground">{testResult.durationMs}ms</p>
              {testResult.rawText !== testResult.text ? <RawOutput raw={testResult.rawText} /> : null}
            </div>
          ) : null}
        </SettingsCard>
      ) : null}

      {downloaded ? (
        <SettingsCard title={t('llm.asrTest')} description={t('llm.asrTestDescription')}>
          <Button size="sm" disabled={asrBusy} onClick={() => void runAll()}>
            {t('llm.asrTestRunAll')}
          </Button>
          {ASR_SAMPLES.map((sample) => (
            <div key={sample.id} className="space-below-1 rounded-md border border-border p-3" data-asr-sample={sample.id}>
              <div className="flex items-center justify-between gap-2">
                <span className="text-sm font-medium">{sample.title}</span>
                <Button size="sm" variant="outline" disabled={asrBusy} onClick={() => void runAsr(sample.id, sample.input)}>
                  {asrRunning === sample.id ? t('llm.asrTestRunning') : t('llm.runTest')}
                </Button>
              </div>
              <p className="text-xs text-muted-foreground">{sample.input}</p>
              {asrCard(asrResults[sample.id])}
            </div>
          ))}
          <div className="space-below-1 rounded-md border border-border p-3" data-asr-sample="custom">
            <div className="flex items-center justify-between gap-2">
              <span className="text-sm font-medium">{t('llm.asrTestCustom')}</span>
              <Button size="sm" variant="outline" disabled={asrBusy || customText.trim() === ''} onClick={() => void runAsr('custom', customText)}>
                {asrRunning === 'custom' ? t('llm.asrTestRunning') : t('llm.runTest')}
              </Button>
            </div>
            <Textarea rows={3} value={customText} placeholder={t('llm.asrTestCustomPlaceholder')} onChange={(e) => setCustomText(e.target.value)} />
            {asrCard(asrResults.custom)}
          </div>
        </SettingsCard>
      ) : null}
    </div>
  )
}
