// Page-side crash reports, through the shell's crash-report bridge (see ./client). The SDK is a
// chunk of its own, fetched only when the shell says its bridge is on; what goes wrong before it
// has loaded is kept and reported once it runs.
export { ENVIRONMENT, MAX_BREADCRUMBS, RELEASE } from './constants'

type Client = typeof import('./client')

// An error seen before the SDK loaded; a render crash carries its component stack.
interface Early {
  error: unknown
  componentStack?: string | null
}

const EARLY_LIMIT = 20

let starting: Promise<void> | null = null
let client: Client | null = null
const early: Early[] = []

function keep(item: Early): void {
  if (early.length < EARLY_LIMIT) early.push(item)
}

// A render crash the root error boundary caught: React passes caught errors on to nobody, so the
// boundary reports them here, with the component stack. Nothing happens while reports are off.
export function reportRenderError(error: unknown, componentStack: string | null): void {
  if (!starting) return
  if (client) client.reportError(error, componentStack)
  else keep({ error, componentStack })
}

// Starts the reports when the bridge is on; settles once the SDK runs (at once when off).
export function initPageCrashReports(): Promise<void> {
  if (starting) return starting
  if (window.__KOVABOX__?.crashReports !== true) return Promise.resolve()
  const onError = (event: ErrorEvent) => keep({ error: event.error ?? event.message })
  const onRejection = (event: PromiseRejectionEvent) => keep({ error: event.reason })
  window.addEventListener('error', onError)
  window.addEventListener('unhandledrejection', onRejection)
  const stopBuffering = () => {
    window.removeEventListener('error', onError)
    window.removeEventListener('unhandledrejection', onRejection)
  }
  starting = import('./client').then(
    (loaded) => {
      stopBuffering()
      loaded.startClient()
      client = loaded
      for (const item of early.splice(0)) loaded.reportError(item.error, item.componentStack)
    },
    () => {
      // Without its chunk there is nothing to report with; the page runs on.
      stopBuffering()
      early.length = 0
    },
  )
  return starting
}
