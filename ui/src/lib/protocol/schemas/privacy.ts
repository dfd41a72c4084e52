// Crash reporting and usage data consent.
import { opt, optBool, optText, payload, record } from './shape'

export const privacyEvents = {
  'telemetry.onState': payload({ enabled: optBool(), consentPrompted: optBool(), anonId: optText() }),
}

// An answer that is not a record says nothing about the state: the pages keep what they had.
const telemetryState = opt(record({ available: optBool(), consentPrompted: optBool(), crashReports: optBool(), anonId: optText() }))

export const privacyResults = {
  'telemetry.get': telemetryState,
  'telemetry.setEnabled': telemetryState,
  'telemetry.markConsentPrompted': telemetryState,
  'telemetry.resetAnonId': telemetryState,
}
