// Crash reporting and usage data consent.
import { optBool, optText, payload } from './shape'

export const privacyEvents = {
  'telemetry.onState': payload({ enabled: optBool(), consentPrompted: optBool(), anonId: optText() }),
}
