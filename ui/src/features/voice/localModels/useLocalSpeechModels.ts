import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { updateConfigAsync } from '../../../store/useConfig'
import {
  engineOf,
  engineState,
  isDownloaded,
  loadedModelOf,
  mergeSpeechModels,
  readModelList,
  readQwenAsrStatus,
  readWhisperStatus,
  selectedEngineOf,
  type Engine,
  type ModelInfo,
  type QwenAsrStatus,
  type SpeechModelEntry,
  type WhisperStatus,
} from './localModels'
import { selectedLocalModel, type Section } from '../speechSettings'

export interface Progress {
  message: string
  percent?: number
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error))
const readProgress = (data: unknown): Progress | null => {
  if (!data || typeof data !== 'object') return null
  const d = data as Record<string, unknown>
  return {
    message: typeof d.message === 'string' ? d.message : '',
    ...(typeof d.percent === 'number' && Number.isFinite(d.percent) ? { percent: d.percent } : {}),
  }
}

const STOP = { whisper: rpcChannels.speech.whisperStop, 'qwen-asr': rpcChannels.speech.qwenAsrStop } as const
const START = { whisper: rpcChannels.speech.whisperStart, 'qwen-asr': rpcChannels.speech.qwenAsrStart } as const

// The state and actions of the local speech model section; the voice tab owns it, so a switch
// to the provider "Local" can start the selected engine.
export function useLocalSpeechModels({ remote, speech, llm, provider }: { remote: boolean; speech: Section; llm: Section; provider: string }) {
  const { t } = useTranslation()
  const [whisper, setWhisper] = useState<WhisperStatus | null>(null)
  const [whisperModels, setWhisperModels] = useState<ModelInfo[]>([])
  const [qwen, setQwen] = useState<QwenAsrStatus | null>(null)
  const [downloading, setDownloading] = useState<string | null>(null)
  const [progress, setProgress] = useState<Progress | null>(null)
  const [errors, setErrors] = useState<Record<Engine, string | null>>({ whisper: null, 'qwen-asr': null })
  const [installing, setInstalling] = useState(false)
  const [installMessage, setInstallMessage] = useState<string | null>(null)
  const [showAll, setShowAll] = useState(false)

  const stored = selectedLocalModel(speech)
  const [selected, setSelected] = useState(stored)
  const [selectedBase, setSelectedBase] = useState(speech)
  if (selectedBase !== speech) {
    setSelectedBase(speech)
    setSelected(stored)
  }

  // A download ends when its model shows as downloaded; an install when the runtime is there.
  if (downloading && isDownloaded(downloading, whisperModels, qwen)) setDownloading(null)
  if (installing && qwen?.runtimeInstalled === true) {
    setInstalling(false)
    setInstallMessage(null)
  }

  const latest = useRef({ provider, selected, downloading, installing })
  useEffect(() => {
    latest.current = { provider, selected, downloading, installing }
  })

  const setError = (engine: Engine, message: string | null) => setErrors((e) => ({ ...e, [engine]: message }))

  const loadWhisper = useCallback(() => {
    bridge.invoke(rpcChannels.speech.whisperStatus).then(
      (s) => setWhisper(readWhisperStatus(s)),
      (e) => console.warn('[voice] whisper status failed:', e),
    )
    bridge.invoke(rpcChannels.speech.whisperModels).then(
      (m) => setWhisperModels(readModelList(m)),
      (e) => console.warn('[voice] whisper models failed:', e),
    )
  }, [])
  const loadQwen = useCallback(() => {
    bridge.invoke(rpcChannels.speech.qwenAsrStatus).then(
      (s) => setQwen(readQwenAsrStatus(s)),
      (e) => console.warn('[voice] qwen-asr status failed:', e),
    )
  }, [])

  useEffect(() => {
    loadWhisper()
    loadQwen()
    const offs = [
      bridge.on(rpcChannels.speech.onWhisperStatus, (s) => setWhisper(readWhisperStatus(s))),
      bridge.on(rpcChannels.speech.onQwenAsrStatus, (s) => setQwen(readQwenAsrStatus(s))),
      bridge.on(rpcChannels.speech.onWhisperProgress, (p) => setProgress(readProgress(p))),
      bridge.on(rpcChannels.speech.onQwenAsrProgress, (p) => {
        if (latest.current.downloading) setProgress(readProgress(p))
        else if (latest.current.installing) setInstallMessage(readProgress(p)?.message ?? null)
      }),
      bridge.on<{ modelId?: unknown }>(rpcChannels.speech.onWhisperDownloadComplete, (data) => {
        setDownloading(null)
        setError('whisper', null)
        loadWhisper()
        if (latest.current.provider === 'local' && data?.modelId === latest.current.selected) {
          bridge.invoke(rpcChannels.speech.whisperStart).catch((e) => console.warn('[voice] whisper start failed:', e))
        }
      }),
      bridge.on<{ message?: unknown }>(rpcChannels.speech.onError, (data) => {
        setDownloading(null)
        setError('whisper', typeof data?.message === 'string' ? data.message : errorText(data))
      }),
    ]
    return () => offs.forEach((off) => off())
  }, [loadWhisper, loadQwen])

  const merged = mergeSpeechModels(whisperModels, qwen, remote)
  const selectedEngine = selectedEngineOf(selected, qwen)

  const stopEngine = (engine: Engine) => {
    const state = engineState(engine, whisper, qwen)
    if (state === 'ready' || state === 'starting') bridge.invoke(STOP[engine]).catch((e) => console.warn('[voice] stop failed:', e))
  }

  const startModel = (id: string) => {
    const engine = engineOf(id)
    if (!isDownloaded(id, whisperModels, qwen)) return
    if (engine === 'qwen-asr' && qwen?.runtimeInstalled !== true) return
    bridge.invoke(START[engine]).catch((e) => setError(engine, errorText(e)))
  }

  const startSelected = () => {
    if (selectedEngine) startModel(selected)
  }

  const select = async (id: string) => {
    const previousEngine = selectedEngine
    const wasLocal = speech.provider === 'local'
    setSelected(id)
    try {
      await updateConfigAsync('speech', {
        ...speech,
        provider: typeof speech.provider === 'string' && speech.provider ? speech.provider : 'local',
        sendMode: typeof speech.sendMode === 'string' && speech.sendMode ? speech.sendMode : 'direct',
        localModelId: id,
      })
    } catch (error) {
      console.error('Failed to select the local model:', error)
      return
    }
    if (previousEngine && previousEngine !== engineOf(id)) stopEngine(previousEngine)
    if (wasLocal) startModel(id)
  }

  const download = async (model: SpeechModelEntry) => {
    setDownloading(model.id)
    setProgress(null)
    setErrors({ whisper: null, 'qwen-asr': null })
    try {
      if (model.engine === 'whisper') {
        if (whisper?.binaryInstalled === false) await bridge.invoke(rpcChannels.speech.whisperDownloadBinary)
        await bridge.invoke(rpcChannels.speech.whisperDownloadModel, { modelId: model.id })
      } else {
        if (qwen?.runtimeInstalled !== true) throw new Error(t('voice.qwenRuntimeRequired'))
        await bridge.invoke(rpcChannels.speech.qwenAsrDownloadModel, { modelId: model.id })
        loadQwen()
      }
    } catch (error) {
      console.error('Download failed:', error)
      setDownloading(null)
      setProgress(null)
      setError(model.engine, errorText(error))
    }
  }

  const remove = async (model: SpeechModelEntry) => {
    const state = engineState(model.engine, whisper, qwen)
    const loaded = loadedModelOf(model.engine, whisper, qwen)
    if ((state === 'ready' || state === 'starting') && loaded === model.id) {
      if (!window.confirm(t('voice.confirmDeleteRunning', { name: model.name }))) return
    }
    try {
      if (model.engine === 'whisper') {
        await bridge.invoke(rpcChannels.speech.whisperDeleteModel, { modelId: model.id })
        loadWhisper()
      } else {
        await bridge.invoke(rpcChannels.speech.qwenAsrDeleteModel, { modelId: model.id })
        loadQwen()
      }
    } catch (error) {
      setError(model.engine, errorText(error))
      return
    }
    if (model.id === selected) {
      const next = merged.find((m) => m.downloaded && m.id !== model.id)
      if (next) void select(next.id)
    }
  }

  const installRuntime = async () => {
    setInstalling(true)
    setError('qwen-asr', null)
    setInstallMessage(t('voice.qwenInstalling'))
    try {
      await bridge.invoke(rpcChannels.speech.qwenAsrInstall)
      loadQwen()
    } catch (error) {
      setInstalling(false)
      setInstallMessage(null)
      setError('qwen-asr', errorText(error))
    }
  }

  return {
    whisper,
    qwen,
    merged,
    selected,
    selectedEngine,
    downloading,
    progress,
    errors,
    installing,
    installMessage,
    showAll,
    setShowAll,
    asrPostProcess: llm.asrPostProcess === true,
    stopEngine,
    startSelected,
    startModel,
    select,
    download,
    remove,
    installRuntime,
  }
}

export type LocalSpeechModelsState = ReturnType<typeof useLocalSpeechModels>
