// What the backend says about crash reporting, read defensively: an older or odd backend may send
// fields of other types, and the tab must still render.
export interface TelemetryState {
  available: boolean
  consentPrompted: boolean
  crashReports: boolean | null
  anonId: string | null
}

export function readTelemetryState(value: unknown): TelemetryState | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const v = value as Record<string, unknown>
  return {
    available: v.available === true,
    consentPrompted: v.consentPrompted === true,
    crashReports: typeof v.crashReports === 'boolean' ? v.crashReports : null,
    anonId: typeof v.anonId === 'string' && v.anonId !== '' ? v.anonId : null,
  }
}

export const ANON_ID_SHOWN_CHARS = 8

export function shortAnonId(anonId: string): string {
  return `${anonId.slice(0, ANON_ID_SHOWN_CHARS)}…`
}

// Build settings; a default build points at no real host.
const POLICY_EN = (import.meta.env.VITE_KOVA_PRIVACY_POLICY_URL as string | undefined) || 'https://kovabox.invalid/privacy'
const POLICY_ZH = (import.meta.env.VITE_KOVA_PRIVACY_POLICY_URL_ZH as string | undefined) || 'https://kovabox.invalid/zh/privacy'

export function privacyPolicyUrl(language: string): string {
  return language.startsWith('zh') ? POLICY_ZH : POLICY_EN
}
