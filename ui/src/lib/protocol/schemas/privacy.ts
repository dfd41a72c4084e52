// Crash reporting and usage data consent.
import { nullBool, nullText, opt, optBool, payload, record } from './shape'

// Crash reporting is undecided (null) until the user answers; the id is none (null) until one is made.
const telemetryFields = { available: optBool(), consentPrompted: optBool(), crashReports: nullBool(), anonId: nullText() }

export const privacyEvents = {
  'telemetry.onState': payload(telemetryFields),
}

// An answer that is not a record says nothing about the state: the pages keep what they had.
const telemetryState = opt(record(telemetryFields))

export const privacyResults = {
  'telemetry.get': telemetryState,
  'telemetry.setEnabled': telemetryState,
  'telemetry.markConsentPrompted': telemetryState,
  'telemetry.resetAnonId': telemetryState,
}
