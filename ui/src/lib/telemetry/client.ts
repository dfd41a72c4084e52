// The browser SDK behind the page's crash reports, loaded only when reporting is on. It records
// errors and breadcrumbs as usual, but nothing leaves the page by itself: finished envelopes and
// each breadcrumb go to the shell's crash-report bridge, which scrubs them like the native
// reports and sends them with the shell's own endpoint.
import { captureException, createTransport, init, type Breadcrumb, type BrowserOptions } from '@sentry/browser'
import { addCrashBreadcrumb, sendCrashEnvelope } from '../../shell'
import { ENVIRONMENT, MAX_BREADCRUMBS, RELEASE } from './constants'

// The SDK sends nothing without a DSN. This one is never contacted: the
// bridge replaces it with the shell's endpoint.
const BRIDGE_DSN = 'https://00000000000000000000000000000000@bridge.invalid/0'

const bridgeTransport: BrowserOptions['transport'] = (options) =>
  createTransport(options, async (request) => {
    const envelope = typeof request.body === 'string' ? request.body : new TextDecoder().decode(request.body)
    try {
      await sendCrashEnvelope(envelope)
      return { statusCode: 200 }
    } catch {
      // The shell refused it (or is gone); there is nowhere else to send it.
      return {}
    }
  })

function forwardBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb {
  addCrashBreadcrumb(breadcrumb).catch(() => {})
  return breadcrumb
}

export function startClient(): void {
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

export function reportError(error: unknown, componentStack?: string | null): void {
  if (componentStack === undefined) captureException(error)
  else captureException(error, { contexts: { react: { componentStack } } })
}
