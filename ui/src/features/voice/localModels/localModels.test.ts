import { describe, expect, it } from 'vitest'
import {
  mergeSpeechModels,
  modelBadges,
  modelDescriptionKey,
  readModelList,
  readQwenAsrStatus,
  selectedEngineOf,
  sizeText,
  sortSpeechModels,
  splitShownModels,
  type ModelInfo,
} from './localModels'
import { selectedLocalModel } from '../speechSettings'

const model = (id: string, downloaded = false, sizeBytes = 100 * 1_048_576): ModelInfo => ({ id, name: id, sizeBytes, downloaded })
const WHISPER = [model('large-v3-turbo-ct2'), model('whisper-large-v3-turbo'), model('sense-voice-int8'), model('tiny')]
const QWEN = readQwenAsrStatus({
  platformSupported: true,
  runtimeInstalled: true,
  models: [model('qwen3-asr-0.6b-8bit'), model('qwen3-asr-1.7b-8bit'), model('qwen3-asr-other')],
})

describe('local speech model list', () => {
  it('merges both engines, marks the turbo model, and sorts by weight keeping ties in order', () => {
    const merged = mergeSpeechModels(WHISPER, QWEN, false)
    expect(merged.map((m) => `${m.engine}:${m.id}`)).toEqual([
      'whisper:large-v3-turbo-ct2',
      'whisper:whisper-large-v3-turbo',
      'whisper:sense-voice-int8',
      'whisper:tiny',
      'qwen-asr:qwen3-asr-0.6b-8bit',
      'qwen-asr:qwen3-asr-1.7b-8bit',
      'qwen-asr:qwen3-asr-other',
    ])
    expect(merged.find((m) => m.id === 'whisper-large-v3-turbo')?.note).toBe('May not work on some Windows GPUs')
    expect(sortSpeechModels(merged).map((m) => m.id)).toEqual([
      'qwen3-asr-1.7b-8bit',
      'sense-voice-int8',
      'qwen3-asr-0.6b-8bit',
      'whisper-large-v3-turbo',
      'large-v3-turbo-ct2',
      'qwen3-asr-other',
      'tiny',
    ])
  })

  it.each([
    ['remote', WHISPER, QWEN, true, ['sense-voice-int8']],
    [
      'platform not supported',
      WHISPER,
      readQwenAsrStatus({ platformSupported: false, models: [model('qwen3-asr-1.7b-8bit')] }),
      false,
      ['large-v3-turbo-ct2', 'whisper-large-v3-turbo', 'sense-voice-int8', 'tiny'],
    ],
    ['no Qwen3-ASR status', [model('sense-voice-int8')], null, false, ['sense-voice-int8']],
  ])('%s: the list holds %j', (_name, whisper, qwen, remote, ids) => {
    expect(mergeSpeechModels(whisper, qwen, remote).map((m) => m.id)).toEqual(ids)
  })

  it.each([
    ['nothing downloaded, selection not listed: the first two', 'missing', null, [], ['qwen3-asr-1.7b-8bit', 'sense-voice-int8']],
    ['nothing downloaded, the default selection: only it', 'sense-voice-int8', null, [], ['sense-voice-int8']],
    ['downloaded, selected and downloading ones', 'tiny', 'qwen3-asr-0.6b-8bit', ['large-v3-turbo-ct2'], ['qwen3-asr-0.6b-8bit', 'large-v3-turbo-ct2', 'tiny']],
  ])('%s', (_name, selected, downloading, downloadedIds, shownIds) => {
    const whisper = WHISPER.map((m) => ({ ...m, downloaded: (downloadedIds as string[]).includes(m.id) }))
    const sorted = sortSpeechModels(mergeSpeechModels(whisper, QWEN, false))
    const { shown, hidden } = splitShownModels(sorted, selected, downloading)
    expect(shown.map((m) => m.id)).toEqual(shownIds)
    expect(shown.length + hidden.length).toBe(sorted.length)
  })

  it('reads lists of the wrong shape as empty and drops broken entries', () => {
    expect(readModelList(null)).toEqual([])
    expect(readModelList({ models: [] })).toEqual([])
    expect(readModelList('x')).toEqual([])
    expect(readModelList([null, 3, { id: 7 }, { id: '' }, { id: 'a', sizeBytes: 'big', downloaded: 'yes' }])).toEqual([
      { id: 'a', name: 'a', sizeBytes: 0, downloaded: false },
    ])
    expect(readQwenAsrStatus({ platformSupported: true, models: 'none' })?.models).toEqual([])
    expect(readQwenAsrStatus([1])).toBeNull()
  })

  it.each([
    [610 * 1_048_576, '610 MB'],
    [1_048_576 * 1.5, '2 MB'],
    [400_000, '0 MB'],
    [0, '0 MB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text)
  })

  it.each([
    ['qwen3-asr-1.7b-8bit', 'voice.modelDescriptions.qwen3Asr17'],
    ['qwen3-asr-0.6b-8bit', 'voice.modelDescriptions.qwen3Asr06'],
    ['sense-voice-int8', 'voice.modelDescriptions.senseVoice'],
    ['large-v3-turbo-ct2', 'voice.modelDescriptions.whisperTurbo'],
    ['tiny', 'voice.modelDescriptions.generic'],
  ])('%s is described by %s', (id, key) => {
    expect(modelDescriptionKey(id)).toBe(key)
  })

  it.each([
    [{}, 'sense-voice-int8'],
    [{ qwenAsrModelId: 'qwen3-asr-0.6b-8bit' }, 'qwen3-asr-0.6b-8bit'],
    [{ whisperModelId: 'tiny', qwenAsrModelId: 'qwen3-asr-0.6b-8bit' }, 'tiny'],
    [{ localModelId: 'qwen3-asr-1.7b-8bit', whisperModelId: 'tiny' }, 'qwen3-asr-1.7b-8bit'],
    [{ localModelId: 5 }, 'sense-voice-int8'],
  ])('the selected model of %j is %s', (speech, id) => {
    expect(selectedLocalModel(speech)).toBe(id)
  })

  it('the selected engine: none for Qwen3-ASR where the platform does not run it', () => {
    expect(selectedEngineOf('sense-voice-int8', null)).toBe('whisper')
    expect(selectedEngineOf('qwen3-asr-1.7b-8bit', QWEN)).toBe('qwen-asr')
    expect(selectedEngineOf('qwen3-asr-1.7b-8bit', readQwenAsrStatus({ platformSupported: false }))).toBeNull()
    expect(selectedEngineOf('qwen3-asr-1.7b-8bit', null)).toBeNull()
  })

  it.each([
    [true, { selected: true, running: true, starting: false, downloading: false }, ['selected', 'running']],
    [true, { selected: false, running: false, starting: true, downloading: false }, ['starting']],
    [true, { selected: false, running: false, starting: false, downloading: false }, ['ready']],
    [false, { selected: true, running: false, starting: false, downloading: true }, ['selected', 'downloading']],
    [false, { selected: false, running: false, starting: false, downloading: false }, ['notDownloaded']],
  ])('downloaded %s with %j shows %j', (downloaded, flags, badges) => {
    expect(modelBadges({ ...model('m', downloaded), engine: 'whisper' }, flags)).toEqual(badges)
  })
})
