// Local speech and language models: their status, downloads and errors.
import * as v from 'valibot'
import { list, nullText, num, optBool, optNum, optOneOf, optRecord, optText, orElse, payload, record, text } from './shape'

const serverState = optOneOf(['stopped', 'starting', 'ready', 'error'])
const modelInfo = record({ id: v.string(), name: optText(), sizeBytes: optNum(), downloaded: optBool() })

export const whisperStatus = payload({
  serverState,
  binaryInstalled: optBool(),
  ffmpegInstalled: optBool(),
  modelId: nullText(),
  loadedModelId: nullText(),
  targetModelId: nullText(),
  runtimeLabel: optText(),
  serverError: nullText(),
  selectedModelCompatible: optBool(),
  configuredModelId: nullText(),
})
export const qwenAsrStatus = payload({
  runtimeInstalled: optBool(),
  platformSupported: optBool(),
  serverState,
  loadedModelId: optText(),
  serverError: nullText(),
  models: list(modelInfo),
})
const progress = payload({ modelId: optText(), stage: optText(), percent: optNum(), downloaded: optNum(), total: optNum(), message: optText() })
export const llmStatus = payload({
  serverState,
  modelId: nullText(),
  loadedModelId: nullText(),
  serverError: nullText(),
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

const modelList = list(modelInfo)

export const voiceResults = {
  'speech.whisperStatus': whisperStatus,
  'speech.whisperModels': modelList,
  'speech.qwenAsrStatus': qwenAsrStatus,
  'llm.status': llmStatus,
  'llm.models': modelList,
  'llm.test': payload({ text: text(), rawText: optText(), durationMs: num() }),
  'llm.testAsr': payload({ input: optText(), output: text(), rawOutput: optText(), durationMs: num(), error: optText() }),
  'speech.transcribe': payload({ text: text(), sendMode: optOneOf(['direct', 'edit']) }),
  // A notice kept from before the page connected, or null; anything else is no notice.
  'speech.localModelHealNotice': orElse(v.nullable(record({ oldModelId: optText(), newModelId: optText() })), () => null),
}
