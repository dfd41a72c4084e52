// Crash-report consent and feedback: the telemetry state the privacy tab shows and the reports
// the feedback dialog sends. Script keys: telemetry: {available, consentPrompted, crashReports,
// anonId}, feedback: {logs, submitError}. Submitted reports are kept in state.feedback.reports.
import crypto from 'node:crypto';

export function initState(state) {
  state.telemetry = { available: true, consentPrompted: false, crashReports: null, anonId: null };
  state.feedback = { logs: '[sidecar] started\n[sidecar] listening on 127.0.0.1\n', submitError: null, reports: [] };
}

export function applyScript(backend, script) {
  if (script.telemetry) backend.state.telemetry = { ...backend.state.telemetry, ...script.telemetry };
  if (script.feedback) backend.state.feedback = { ...backend.state.feedback, ...script.feedback };
}

function changed(backend, fields) {
  const state = backend.state;
  state.telemetry = { ...state.telemetry, ...fields };
  backend.pushEvent('telemetry.onState', state.telemetry);
  return state.telemetry;
}

export const handlers = {
  'telemetry.get': (backend) => backend.state.telemetry,
  'telemetry.setEnabled': (backend, params) => {
    if (typeof params.enabled !== 'boolean') throw new Error('enabled must be a boolean');
    const t = backend.state.telemetry;
    return changed(backend, {
      crashReports: params.enabled,
      consentPrompted: true,
      anonId: params.enabled ? t.anonId ?? crypto.randomUUID() : t.anonId,
    });
  },
  'telemetry.markConsentPrompted': (backend) => changed(backend, { consentPrompted: true }),
  'telemetry.resetAnonId': (backend) => changed(backend, { anonId: crypto.randomUUID() }),
  'feedback.previewLogs': (backend) => {
    const logs = backend.state.feedback.logs;
    return { logs, bytes: Buffer.byteLength(logs) };
  },
  'feedback.submit': (backend, params) => {
    const fb = backend.state.feedback;
    if (fb.submitError) return { success: false, error: fb.submitError };
    const reportId = `FB-${fb.reports.length + 1}`;
    fb.reports.push({ reportId, description: params.description, module: params.module });
    return { success: true, reportId };
  },
};

export function stateView(state) {
  return { telemetry: state.telemetry, feedbackReports: state.feedback.reports };
}
