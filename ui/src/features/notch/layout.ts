// Sizes, timings and texts of the notch bar. Pure, so the page only wires them to the DOM and timers.

export interface NotchGeometry {
  has_physical_notch: boolean
  notch_width: number
  notch_height: number
  screen_width: number
  screen_left_x: number
  screen_top_y: number
}

// In force until the shell answers, and when it cannot.
export const DEFAULT_GEOMETRY: NotchGeometry = {
  has_physical_notch: false,
  notch_width: 140,
  notch_height: 32,
  screen_width: 1440,
  screen_left_x: 0,
  screen_top_y: 0,
}

export const WING_WIDTH = 36
export const ITEM_GAP = 8
export const PADDING_X = 14
export const MIN_PILL_WIDTH = 120
export const MIN_RESIZE_STEP = 2

export const RECORDING_FULL_SECONDS = 180
export const TICK_MS = 200
export const EXIT_MS = 300

export type NotchState = 'idle' | 'recording' | 'transcribing' | 'done' | 'cancelled' | 'error'

// How long a final state stays before the exit starts; states not listed stay until the next event.
export const HOLD_MS: Partial<Record<NotchState, number>> = { done: 1500, cancelled: 1500, error: 3000 }

export const EVENT_STATES: Record<string, NotchState> = {
  voice_recording: 'recording',
  voice_transcribing: 'transcribing',
  voice_done: 'done',
  voice_error: 'error',
  voice_cancelled: 'cancelled',
}

export const DEFAULT_ERROR = 'Transcription failed'

// Children's widths are rounded up one by one, as the browser may report fractions.
export function contentWidth(childWidths: readonly number[]): number {
  const sum = childWidths.reduce((total, w) => total + Math.ceil(w), 0)
  return sum + ITEM_GAP * Math.max(0, childWidths.length - 1) + 2 * PADDING_X
}

// The horizontal scale in a computed `transform` ("none", "matrix(...)" or "matrix3d(...)").
export function transformScaleX(transform: string): number {
  const m = /^matrix(3d)?\(([^)]*)\)$/.exec(transform.trim())
  if (!m) return 1
  const [a, b] = m[2].split(',').map(Number)
  const scale = Math.hypot(a, b)
  return Number.isFinite(scale) && scale > 0 ? scale : 1
}

export interface BarWidth {
  width: number
  // Each wing's width beside the notch slot; 0 for the single pill.
  balance: number
}

export function barWidth(geometry: Pick<NotchGeometry, 'has_physical_notch' | 'notch_width'>, content: number): BarWidth {
  if (!geometry.has_physical_notch) return { width: Math.max(MIN_PILL_WIDTH, content), balance: 0 }
  const width = Math.max(geometry.notch_width + 2 * WING_WIDTH, content)
  return { width, balance: (width - geometry.notch_width) / 2 }
}

export function needsResize(width: number, lastSent: number | null): boolean {
  if (!(width > 0)) return false
  return lastSent === null || Math.abs(width - lastSent) >= MIN_RESIZE_STEP
}

export function formatTimer(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds))
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}

export function recordingPercent(seconds: number): number {
  return Math.min(100, (Math.max(0, seconds) / RECORDING_FULL_SECONDS) * 100)
}

// The notch window loads without the main app's translation resources, so its few texts live here.
const TEXTS: Record<string, Record<string, string>> = {
  'en-US': {
    recording: 'Recording',
    transcribing: 'Transcribing...',
    done: 'Done',
    cancelled: 'Cancelled',
    regionFailed: 'This part stopped working',
    reloadThisPart: 'Reload this part',
  },
  'zh-CN': {
    recording: '录音中',
    transcribing: '转写中...',
    done: '完成',
    cancelled: '已取消',
    regionFailed: '此部分出错，已停止显示',
    reloadThisPart: '重新加载此部分',
  },
}

export function notchText(key: string, language: string | null): string {
  return TEXTS[language ?? 'en-US']?.[key] ?? TEXTS['en-US'][key] ?? key
}
