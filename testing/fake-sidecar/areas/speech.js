// Speech-to-text: speech.transcribe answers the scripted transcript (script key
// `speech: {transcript}`) and keeps what it heard (the WAV's format and loudness) in state.speech.heard.

// The format of a RIFF/WAVE file and the peak of its 16-bit samples; null when it is not one.
export function wavInfo(bytes) {
  if (bytes.length < 44 || bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') return null;
  const info = {
    riffSize: bytes.readUInt32LE(4), format: bytes.readUInt16LE(20), channels: bytes.readUInt16LE(22),
    sampleRate: bytes.readUInt32LE(24), byteRate: bytes.readUInt32LE(28), blockAlign: bytes.readUInt16LE(32),
    bitsPerSample: bytes.readUInt16LE(34), dataSize: bytes.readUInt32LE(40), bytes: bytes.length,
  };
  let peak = 0;
  for (let i = 44; i + 1 < bytes.length; i += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(i)));
  info.samples = Math.floor((bytes.length - 44) / 2);
  info.peak = peak / 32768;
  return info;
}

export function initState(state) {
  state.speech = { transcript: 'hello from the test backend', heard: [] };
}

export function applyScript(backend, script) {
  if (script.speech?.transcript !== undefined) backend.state.speech.transcript = script.speech.transcript;
}

export const handlers = {
  'speech.transcribe': (backend, params) => {
    if (typeof params?.audio !== 'string' || typeof params?.mimeType !== 'string') {
      throw new Error('speech.transcribe needs audio and mimeType');
    }
    const bytes = Buffer.from(params.audio, 'base64');
    const wav = params.mimeType === 'audio/wav' ? wavInfo(bytes) : null;
    backend.state.speech.heard.push({ mimeType: params.mimeType, sendMode: params.sendMode, bytes: bytes.length, wav });
    if (params.mimeType === 'audio/wav' && !wav) throw new Error('audio is not a WAV file');
    return { text: backend.state.speech.transcript, sendMode: params.sendMode ?? 'direct' };
  },
};
