// Local speech and language models: the speech server's status and models, the Qwen3-ASR
// status, the local language model, with downloads that push progress events and finish.
// Script key `localModels: {whisperModels, whisper, qwen, llm, llmModels, progressMs}` replaces parts of the state.

const MB = 1_048_576;

export function initState(state) {
  state.localModels = {
    progressMs: 30,
    whisper: { serverState: 'stopped', binaryInstalled: true, ffmpegInstalled: true, runtimeLabel: 'speech-server' },
    whisperModels: [
      { id: 'sense-voice-int8', name: 'SenseVoice Small', sizeBytes: 228 * MB, downloaded: false },
      { id: 'whisper-large-v3-turbo', name: 'Whisper Large v3 Turbo', sizeBytes: 1536 * MB, downloaded: false },
      { id: 'tiny', name: 'Whisper Tiny', sizeBytes: 75 * MB, downloaded: false },
    ],
    qwen: { platformSupported: false, runtimeInstalled: false, serverState: 'stopped', models: [] },
    llm: { modelDownloaded: false, binaryInstalled: true, serverState: 'stopped' },
    llmModels: [{ id: 'qwen3-0.6b-q8_0', name: 'Qwen3 0.6B (Q8_0)', sizeBytes: 610 * MB }],
  };
}

export function applyScript(backend, script) {
  if (script.localModels) Object.assign(backend.state.localModels, script.localModels);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const lm = (backend) => backend.state.localModels;
const selectedModel = (backend) => backend.state.config?.speech?.localModelId ?? 'sense-voice-int8';
const whisperStatus = (backend) => ({ ...lm(backend).whisper, modelId: selectedModel(backend) });

async function progress(backend, channel, label) {
  for (const percent of [25, 50, 100]) {
    await sleep(lm(backend).progressMs);
    backend.pushEvent(channel, { message: `${label} ${percent}%`, percent });
  }
}

function whisperModel(backend, modelId) {
  const m = lm(backend).whisperModels.find((x) => x.id === modelId);
  if (!m) throw new Error(`unknown model: ${modelId}`);
  return m;
}

export const handlers = {
  'speech.whisperStatus': (backend) => whisperStatus(backend),
  'speech.whisperModels': (backend) => lm(backend).whisperModels,
  'speech.qwenAsrStatus': (backend) => lm(backend).qwen,
  'speech.whisperDownloadBinary': async (backend) => {
    await progress(backend, 'speech.onWhisperProgress', 'speech server');
    lm(backend).whisper.binaryInstalled = true;
    return null;
  },
  'speech.whisperDownloadModel': async (backend, params) => {
    const m = whisperModel(backend, params?.modelId);
    if (!lm(backend).whisper.binaryInstalled) throw new Error('speech server is not installed');
    await progress(backend, 'speech.onWhisperProgress', m.name);
    m.downloaded = true;
    backend.pushEvent('speech.onWhisperDownloadComplete', { modelId: m.id });
    return null;
  },
  'speech.whisperDeleteModel': (backend, params) => {
    whisperModel(backend, params?.modelId).downloaded = false;
    return null;
  },
  'speech.whisperStart': (backend) => {
    Object.assign(lm(backend).whisper, { serverState: 'ready', loadedModelId: selectedModel(backend) });
    backend.pushEvent('speech.onWhisperStatus', whisperStatus(backend));
    return null;
  },
  'speech.whisperStop': (backend) => {
    Object.assign(lm(backend).whisper, { serverState: 'stopped', loadedModelId: undefined });
    backend.pushEvent('speech.onWhisperStatus', whisperStatus(backend));
    return null;
  },
  'speech.qwenAsrStop': () => null,
  'llm.status': (backend) => lm(backend).llm,
  'llm.models': (backend) => lm(backend).llmModels,
  'llm.downloadModel': async (backend) => {
    await progress(backend, 'llm.onProgress', 'model');
    lm(backend).llm.modelDownloaded = true;
    backend.pushEvent('llm.onStatus', lm(backend).llm);
    return null;
  },
  'llm.deleteModel': (backend) => {
    lm(backend).llm.modelDownloaded = false;
    return null;
  },
  'llm.start': (backend) => {
    lm(backend).llm.serverState = 'ready';
    backend.pushEvent('llm.onStatus', lm(backend).llm);
    return null;
  },
  'llm.stop': (backend) => {
    lm(backend).llm.serverState = 'stopped';
    backend.pushEvent('llm.onStatus', lm(backend).llm);
    return null;
  },
  // Test runs answer the records the settings page shows; the post-processing test gives its input back.
  'llm.test': () => ({ text: 'Hello', rawText: 'Hello', durationMs: 1 }),
  'llm.testAsr': (_backend, params) => {
    const text = typeof params.text === 'string' ? params.text : '';
    return { input: text, output: text, rawOutput: text, durationMs: 1 };
  },
};
