export type SpeechSendMode = 'direct' | 'edit'
export const TRANSCRIBE_TIMEOUT_MS = 60_000

export function appendTranscript(current: string, transcript: string): string {
  const text = transcript.trim()
  if (current.trim() === '') return text
  return /\s$/.test(current) ? current + text : `${current} ${text}`
}

// A direct transcript joins typed text only through the page; the backend sends it alone.
export function transcriptionPlan(mode: SpeechSendMode, contentPresent: boolean, canSendDirect: boolean) {
  const combine = mode === 'direct' && contentPresent && canSendDirect
  let requested: SpeechSendMode = combine ? 'edit' : mode
  if (requested === 'direct' && !canSendDirect) requested = 'edit'
  return { combine, requested }
}

export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}
