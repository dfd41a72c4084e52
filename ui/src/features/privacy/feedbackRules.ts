// The feedback dialog's pure rules: modules, the log preview and how a submit answer reads.
export const FEEDBACK_MODULES = ['general', 'agent', 'chat', 'mcp', 'skills', 'personas', 'voice', 'remote', 'settings', 'other'] as const
export type FeedbackModule = (typeof FEEDBACK_MODULES)[number]

export const FEEDBACK_MAX_CHARS = 5_000
export const PREVIEW_MAX_CHARS = 8_000
export const NOT_CONFIGURED = 'crash_reporting_not_configured'

export function previewText(logs: string): string {
  return logs.length > PREVIEW_MAX_CHARS ? `…${logs.slice(-PREVIEW_MAX_CHARS)}` : logs
}

export function previewKb(bytes: number): number {
  return Math.round(bytes / 1024)
}

export interface LogPreview {
  logs: string
  bytes: number
}

export function readLogPreview(answer: unknown): LogPreview {
  const v = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {}
  const logs = typeof v.logs === 'string' ? v.logs : ''
  const bytes = typeof v.bytes === 'number' && Number.isFinite(v.bytes) && v.bytes >= 0 ? v.bytes : logs.length
  return { logs, bytes }
}

export type SubmitOutcome = { ok: true; reportId: string } | { ok: false; error: string }

export function readSubmitAnswer(answer: unknown): SubmitOutcome {
  const v = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {}
  if (v.success === true && typeof v.reportId === 'string' && v.reportId !== '') return { ok: true, reportId: v.reportId }
  return { ok: false, error: typeof v.error === 'string' && v.error !== '' ? v.error : 'unknown' }
}
