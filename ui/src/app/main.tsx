import { StrictMode, type ComponentType } from 'react'
import { createRoot } from 'react-dom/client'
import { initPageCrashReports } from '../lib/telemetry'
import { RootErrorBoundary } from './bootstrap/RootErrorBoundary'
import { showLoadFailure } from './bootstrap/showLoadFailure'

void initPageCrashReports()

// Each page (with its style sheet) is a chunk of its own, so the notch never loads the main app.
function loadPage(): Promise<ComponentType> {
  const which = new URLSearchParams(window.location.search).get('window')
  if (which === 'notch') {
    return Promise.all([import('../features/notch/NotchApp'), import('../features/notch/notch.css')]).then(([page]) => page.default)
  }
  return Promise.all([import('./root/App'), import('../components/ui/main.css')]).then(([page]) => page.default)
}

loadPage().then(
  (Page) => {
    const root = document.getElementById('root')
    if (!root) return
    createRoot(root).render(
      <StrictMode>
        <RootErrorBoundary>
          <Page />
        </RootErrorBoundary>
      </StrictMode>,
    )
  },
  (error: unknown) => showLoadFailure(error),
)
