// Local speech and language models: their status, downloads and errors.
import * as v from 'valibot'
import { list, nullText, optBool, optNum, optOneOf, optRecord, optText, payload, record } from './shape'

const serverState = optOneOf(['stopped', 'starting', 'ready', 'error'])
const modelInfo = record({ id: v.string(), name: optText(), sizeBytes: optNum(), downloaded: optBool() })

export const whisperStatus = payload({
  serverState,
  binaryInstalled: optBool(),
  ffmpegInstalled: optBool(),
  modelId: optText(),
  loadedModelId: optText(),
  targetModelId: optText(),
  runtimeLabel: optText(),
  serverError: optText(),
  selectedModelCompatible: optBool(),
  configuredModelId: optText(),
})
export const qwenAsrStatus = payload({
  runtimeInstalled: optBool(),
  platformSupported: optBool(),
  serverState,
  loadedModelId: optText(),
  serverError: optText(),
  models: list(modelInfo),
})
const progress = payload({ modelId: optText(), stage: optText(), percent: optNum(), downloaded: optNum(), total: optNum(), message: optText() })
export const llmStatus = payload({
  serverState,
  modelId: nullText(),
  loadedModelId: nullText(),
  serverError: optText(),
  capabilities: optRecord({ localLlm: optRecord({ available: optBool(), reason: optText() }) }),
})

export const voiceEvents = {
  'speech.onWhisperProgress': progress,
  'speech.onWhisperStatus': whisperStatus,
  'speech.onWhisperDownloadComplete': payload({ modelId: optText() }),
  'speech.onError': payload({ message: optText() }),
  'speech.onLocalModelHealed': payload({ oldModelId: optText(), newModelId: optText() }),
  'speech.onQwenAsrProgress': progress,
  'speech.onQwenAsrStatus': qwenAsrStatus,
  'llm.onProgress': progress,
  'llm.onStatus': llmStatus,
}
