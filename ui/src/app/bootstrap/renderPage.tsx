import { StrictMode, type ComponentType } from 'react'
import { createRoot } from 'react-dom/client'
import { RootErrorBoundary } from './RootErrorBoundary'

// React comes in a chunk of its own, so the entry runs (and asks its start-up questions) without
// waiting for it.
export function renderPage(Page: ComponentType): void {
  const root = document.getElementById('root')
  if (!root) return
  createRoot(root).render(
    <StrictMode>
      <RootErrorBoundary>
        <Page />
      </RootErrorBoundary>
    </StrictMode>,
  )
}
