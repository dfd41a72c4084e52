import { invoke } from './ipc'

// The shell's crash-report bridge: it scrubs what the page sends and sends it with its own endpoint.
export function sendCrashEnvelope(envelope: string): Promise<void> {
  return invoke<void>('plugin:sentry|envelope', { envelope })
}

export function addCrashBreadcrumb(breadcrumb: object): Promise<void> {
  return invoke<void>('plugin:sentry|breadcrumb', { breadcrumb })
}
