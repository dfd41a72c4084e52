// Page-side crash reports. The browser SDK records errors and breadcrumbs as
// usual, but nothing leaves the page by itself: finished envelopes and each
// breadcrumb go to the shell's crash-report bridge, which scrubs them like the
// native reports and sends them with the shell's own endpoint. Runs only when
// the shell says its bridge is on.
import { createTransport, init, type Breadcrumb, type BrowserOptions } from '@sentry/browser'
import { invoke } from '../../shell'

export const RELEASE = `kova@${import.meta.env.KOVA_VERSION}`
export const ENVIRONMENT = 'production'
export const MAX_BREADCRUMBS = 50

// The SDK sends nothing without a DSN. This one is never contacted: the
// bridge replaces it with the shell's endpoint.
const BRIDGE_DSN = 'https://00000000000000000000000000000000@bridge.invalid/0'

let started = false

const bridgeTransport: BrowserOptions['transport'] = (options) =>
  createTransport(options, async (request) => {
    const envelope = typeof request.body === 'string' ? request.body : new TextDecoder().decode(request.body)
    try {
      await invoke('plugin:sentry|envelope', { envelope })
      return { statusCode: 200 }
    } catch {
      // The shell refused it (or is gone); there is nowhere else to send it.
      return {}
    }
  })

function forwardBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb {
  invoke('plugin:sentry|breadcrumb', { breadcrumb }).catch(() => {})
  return breadcrumb
}

export function initPageCrashReports(): void {
  if (started || window.__KOVABOX__?.crashReports !== true) return
  started = true
  init({
    dsn: BRIDGE_DSN,
    release: RELEASE,
    environment: ENVIRONMENT,
    sampleRate: 1,
    maxBreadcrumbs: MAX_BREADCRUMBS,
    // No personal data beyond what the events themselves hold.
    dataCollection: { userInfo: false, cookies: false, httpHeaders: false, urlQueryParams: false, httpBodies: [] },
    transport: bridgeTransport,
    beforeBreadcrumb: forwardBreadcrumb,
    // Release health is not tracked.
    integrations: (defaults) => defaults.filter((integration) => integration.name !== 'BrowserSession'),
  })
}
