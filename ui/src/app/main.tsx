import type { ComponentType } from 'react'
import { initPageCrashReports } from '../lib/telemetry'
import { showLoadFailure } from './bootstrap/showLoadFailure'
import { askStartupQuestions } from './bootstrap/pageStartup'
import { loadedModule, watchPreloadErrors } from './bootstrap/pageModule'

watchPreloadErrors()
void initPageCrashReports()

// Each page (with its style sheet) is a chunk of its own, so the notch never loads the main app.
function loadPage(): Promise<ComponentType> {
  const which = new URLSearchParams(window.location.search).get('window')
  if (which === 'notch') {
    return Promise.all([import('../features/notch/NotchApp'), import('../features/notch/notch.css')])
      .then(([page]) => loadedModule(page, 'The notch page'))
      .then((page) => page.default)
  }
  // The main page's questions to the shell (and its socket) need not wait for its chunk.
  askStartupQuestions()
  return Promise.all([import('./root/App'), import('../components/ui/main.css')])
    .then(([page]) => loadedModule(page, 'The main page'))
    .then(async (page) => {
      await page.ready
      return page.default
    })
}

Promise.all([loadPage(), import('./bootstrap/renderPage').then((m) => loadedModule(m, 'The renderer'))]).then(
  ([Page, { renderPage }]) => renderPage(Page),
  (error: unknown) => showLoadFailure(error),
)
