import { Component, type ErrorInfo, type ReactNode } from 'react'
import { i18n } from '../lib/i18n'

interface ErrorBoundaryState {
  hasError: boolean
  error: Error | null
}

interface ErrorBoundaryProps {
  children: ReactNode
  // What the failed content must not bring back by itself at the next start (its stored choice).
  onError?: () => void
  // The user asked for it again with "Try again".
  onRetry?: () => void
}

// A rendering error below shows a small box with "Try again" instead of taking the page down.
// Keyed by the caller (the active session), so another session starts without the error.
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { hasError: false, error: null }

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { hasError: true, error: error instanceof Error ? error : new Error(String(error)) }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] Caught render error:', error, info.componentStack)
    try {
      this.props.onError?.()
    } catch (failure) {
      console.error('[ErrorBoundary] forgetting the failed content failed:', failure)
    }
  }

  private retry = () => {
    this.setState({ hasError: false, error: null })
    this.props.onRetry?.()
  }

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-1 p-4 text-center text-sm text-muted-foreground">
        <div className="text-destructive">{i18n.t('common.somethingWentWrong')}</div>
        {this.state.error?.message ? <div className="max-w-full break-words text-xs">{this.state.error.message}</div> : null}
        <button type="button" onClick={this.retry} className="mt-2 rounded-md border border-border px-3 py-1 text-xs hover:bg-accent">
          {i18n.t('common.tryAgain')}
        </button>
      </div>
    )
  }
}
