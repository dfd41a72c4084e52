import { Component, type ErrorInfo, type ReactNode } from 'react'
import { reportRenderError } from '../../lib/telemetry'
import { errorMessage } from '../../lib/errorMessage'

interface Props {
  children?: ReactNode
}

interface State {
  hasError: boolean
  error: unknown
  componentStack: string | null
}

export function errorDetails(error: unknown, componentStack: string | null): string {
  const stack = error instanceof Error && error.stack ? error.stack : errorMessage(error)
  return componentStack ? `${stack}\n\n${componentStack}` : stack
}

export class RootErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null, componentStack: null }

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, error }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? null
    this.setState({ error, componentStack })
    console.error('[Kovabox] Fatal render error:', error, componentStack)
    try {
      reportRenderError(error, componentStack)
    } catch {
      // Reporting is best effort.
    }
  }

  private copyDetails = () => {
    const text = errorDetails(this.state.error, this.state.componentStack)
    try {
      void navigator.clipboard?.writeText(text).catch(() => {})
    } catch {
      // Clipboard access is best effort.
    }
  }

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children
    const details = errorDetails(this.state.error, this.state.componentStack)
    return (
      <div
        role="alert"
        style={{
          minHeight: '100vh',
          display: 'flex',
          flexDirection: 'column',
          gap: 12,
          padding: 24,
          boxSizing: 'border-box',
          fontFamily: 'system-ui, -apple-system, "Segoe UI", sans-serif',
          background: '#f5f5f5',
          color: '#333',
        }}
      >
        <h1 style={{ fontSize: 20, fontWeight: 600, margin: 0 }}>Kovabox failed to start</h1>
        <p style={{ margin: 0, fontSize: 14, wordBreak: 'break-word' }}>{errorMessage(this.state.error)}</p>
        <pre
          style={{
            flex: 1,
            overflow: 'auto',
            whiteSpace: 'pre-wrap',
            wordBreak: 'break-word',
            margin: 0,
            padding: 12,
            fontSize: 12,
            background: '#fff',
            border: '1px solid #ddd',
            borderRadius: 6,
          }}
        >
          {details}
        </pre>
        <div style={{ display: 'flex', gap: 8 }}>
          <button type="button" onClick={() => window.location.reload()}>
            Reload
          </button>
          <button type="button" onClick={this.copyDetails}>
            Copy details
          </button>
        </div>
      </div>
    )
  }
}
