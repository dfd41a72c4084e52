// The local speech model list: the speech server's models and the Qwen3-ASR models in one list,
// ordered by preference, with what the section shows of it.
import { localSpeechModelFamily } from '../../../lib/modelPresets'

export type Engine = 'whisper' | 'qwen-asr'
export type ServerState = 'stopped' | 'starting' | 'ready' | 'error'

export interface ModelInfo {
  id: string
  name: string
  sizeBytes: number
  downloaded: boolean
}

export interface SpeechModelEntry extends ModelInfo {
  engine: Engine
  note?: string
}

export interface WhisperStatus {
  serverState?: ServerState
  binaryInstalled?: boolean
  ffmpegInstalled?: boolean
  modelId?: string
  loadedModelId?: string
  targetModelId?: string
  runtimeLabel?: string
  serverError?: string
  selectedModelCompatible?: boolean
  configuredModelId?: string
}

export interface QwenAsrStatus {
  runtimeInstalled?: boolean
  platformSupported?: boolean
  serverState?: ServerState
  loadedModelId?: string
  serverError?: string
  models: ModelInfo[]
}

export const REMOTE_SPEECH_MODEL = 'sense-voice-int8'
export const TURBO_NOTE = 'May not work on some Windows GPUs'

const SORT_WEIGHTS: Record<string, number> = {
  'qwen3-asr-1.7b-8bit': 0,
  'sense-voice-int8': 1,
  'qwen3-asr-0.6b-8bit': 2,
  'whisper-large-v3-turbo': 3,
  'large-v3-turbo-ct2': 4,
}

export function sortWeight(entry: { id: string; engine: Engine }): number {
  return SORT_WEIGHTS[entry.id] ?? (entry.engine === 'whisper' ? 20 : 10)
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)

// A model list as the backend sends it; anything of the wrong shape is left out.
export function readModelList(value: unknown): ModelInfo[] {
  if (!Array.isArray(value)) return []
  return value.flatMap((m) => {
    if (!isObject(m) || typeof m.id !== 'string' || m.id === '') return []
    return [
      {
        id: m.id,
        name: typeof m.name === 'string' && m.name !== '' ? m.name : m.id,
        sizeBytes: typeof m.sizeBytes === 'number' && Number.isFinite(m.sizeBytes) && m.sizeBytes > 0 ? m.sizeBytes : 0,
        downloaded: m.downloaded === true,
      },
    ]
  })
}

export function readWhisperStatus(value: unknown): WhisperStatus | null {
  return isObject(value) ? (value as WhisperStatus) : null
}

export function readQwenAsrStatus(value: unknown): QwenAsrStatus | null {
  if (!isObject(value)) return null
  return { ...(value as Omit<QwenAsrStatus, 'models'>), models: readModelList(value.models) }
}

// Both engines' models, speech server first, in the backend's order.
export function mergeSpeechModels(whisperModels: ModelInfo[], qwen: QwenAsrStatus | null, remote: boolean): SpeechModelEntry[] {
  const whisper: SpeechModelEntry[] = whisperModels
    .filter((m) => !remote || m.id === REMOTE_SPEECH_MODEL)
    .map((m) => ({ ...m, engine: 'whisper' as const, ...(m.id === 'whisper-large-v3-turbo' ? { note: TURBO_NOTE } : {}) }))
  const qwenModels: SpeechModelEntry[] =
    !remote && qwen && qwen.platformSupported === true ? qwen.models.map((m) => ({ ...m, engine: 'qwen-asr' as const })) : []
  return [...whisper, ...qwenModels]
}

// Lowest weight first; equal weights keep their order.
export function sortSpeechModels(list: SpeechModelEntry[]): SpeechModelEntry[] {
  return list
    .map((m, i) => [m, i] as const)
    .sort(([a, i], [b, j]) => sortWeight(a) - sortWeight(b) || i - j)
    .map(([m]) => m)
}

// The models shown at once (downloaded, selected or downloading; else the first two) and the rest.
export function splitShownModels(sorted: SpeechModelEntry[], selectedId: string, downloadingId: string | null) {
  const wanted = sorted.filter((m) => m.downloaded || m.id === selectedId || m.id === downloadingId)
  const shown = wanted.length > 0 ? wanted : sorted.slice(0, 2)
  return { shown, hidden: sorted.filter((m) => !shown.includes(m)) }
}

export function sizeText(bytes: number): string {
  return `${Math.round(bytes / 1_048_576)} MB`
}

export function modelDescriptionKey(id: string): string {
  if (id === 'qwen3-asr-1.7b-8bit') return 'voice.modelDescriptions.qwen3Asr17'
  if (id === 'qwen3-asr-0.6b-8bit') return 'voice.modelDescriptions.qwen3Asr06'
  if (id === 'sense-voice-int8') return 'voice.modelDescriptions.senseVoice'
  if (id.includes('turbo')) return 'voice.modelDescriptions.whisperTurbo'
  return 'voice.modelDescriptions.generic'
}

export function engineOf(id: string): Engine {
  return localSpeechModelFamily(id)
}

// The engine of the selected model; none for Qwen3-ASR where the platform does not run it.
export function selectedEngineOf(selectedId: string, qwen: QwenAsrStatus | null): Engine | null {
  const engine = engineOf(selectedId)
  return engine === 'qwen-asr' && qwen?.platformSupported !== true ? null : engine
}

export function loadedModelOf(engine: Engine, whisper: WhisperStatus | null, qwen: QwenAsrStatus | null): string | undefined {
  if (engine === 'qwen-asr') return qwen?.loadedModelId || undefined
  return whisper?.loadedModelId || whisper?.targetModelId || whisper?.modelId || undefined
}

export function engineState(engine: Engine, whisper: WhisperStatus | null, qwen: QwenAsrStatus | null): ServerState | undefined {
  return engine === 'qwen-asr' ? qwen?.serverState : whisper?.serverState
}

// Where a model's downloaded flag is looked up: the Qwen3-ASR list for its ids, else the speech server's.
export function isDownloaded(id: string, whisperModels: ModelInfo[], qwen: QwenAsrStatus | null): boolean {
  const list = id.startsWith('qwen3-asr') ? (qwen?.models ?? []) : whisperModels
  return list.some((m) => m.id === id && m.downloaded)
}

export type ModelBadge = 'selected' | 'running' | 'starting' | 'ready' | 'downloading' | 'notDownloaded'

export function modelBadges(m: SpeechModelEntry, o: { selected: boolean; running: boolean; starting: boolean; downloading: boolean }): ModelBadge[] {
  const badges: ModelBadge[] = []
  if (o.selected) badges.push('selected')
  if (o.running) badges.push('running')
  if (o.starting && !o.running) badges.push('starting')
  if (m.downloaded && !o.running && !o.starting) badges.push('ready')
  if (!m.downloaded) badges.push(o.downloading ? 'downloading' : 'notDownloaded')
  return badges
}
