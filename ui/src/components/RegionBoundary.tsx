import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { reportRenderError } from '../lib/telemetry'
import { announceRegion, REGION_FAILED_EVENT, REGION_RELOADED_EVENT } from './regionEvents'

export interface RegionNoticeTexts {
  failed: string
  reload: string
}

interface Props {
  // Names the part in the log line and in `data-region-failed`.
  region: string
  children?: ReactNode
  // The notice's texts, for a page without the translations (the notch); else the page's own.
  texts?: RegionNoticeTexts
  // What the part must not bring back by itself at the next start (a stored open column).
  onFailure?: (error: unknown) => void
  // The user asked for the part again.
  onReload?: () => void
  // A change (another session shown) clears the notice without remounting a part that works.
  resetKey?: string
  // More buttons for the notice (hiding a column).
  actions?: ReactNode
  className?: string
}

interface State {
  failed: boolean
  error: unknown
  attempt: number
  resetKey: string | undefined
}

interface NoticeProps {
  error: unknown
  region: string
  onReload: () => void
  actions?: ReactNode
  className?: string
}

function Notice({ texts, error, region, onReload, actions, className }: NoticeProps & { texts: RegionNoticeTexts }) {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  return (
    <div
      role="alert"
      data-region-failed={region}
      className={className ?? 'flex min-h-0 flex-col items-center justify-center gap-1 p-3 text-center text-xs text-muted-foreground'}
    >
      <div className="text-destructive">{texts.failed}</div>
      {message ? <div className="max-w-full break-words line-clamp-3">{message}</div> : null}
      <div className="mt-1 flex flex-wrap justify-center gap-2">
        <button type="button" onClick={onReload} className="rounded-md border border-border px-2 py-0.5 hover:bg-accent">
          {texts.reload}
        </button>
        {actions}
      </div>
    </div>
  )
}

function TranslatedNotice(props: NoticeProps) {
  const { t } = useTranslation()
  return <Notice {...props} texts={{ failed: t('common.regionFailed'), reload: t('common.reloadThisPart') }} />
}

// One part of a window that fails while drawing shows a small notice in its place and is reported
// like a page crash; the rest of the window goes on. "Reload this part" draws it afresh.
export class RegionBoundary extends Component<Props, State> {
  state: State = { failed: false, error: null, attempt: 0, resetKey: this.props.resetKey }

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failed: true, error }
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey === state.resetKey) return null
    return state.failed ? { failed: false, error: null, attempt: state.attempt + 1, resetKey: props.resetKey } : { resetKey: props.resetKey }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? null
    console.error(`[RegionBoundary] ${this.props.region} failed:`, error, componentStack)
    try {
      reportRenderError(error, componentStack)
    } catch {
      // Reporting is best effort.
    }
    try {
      this.props.onFailure?.(error)
    } catch (failure) {
      console.error(`[RegionBoundary] ${this.props.region}: forgetting its state failed:`, failure)
    }
    announceRegion(REGION_FAILED_EVENT, this.props.region)
  }

  private reload = () => {
    this.setState((s) => ({ failed: false, error: null, attempt: s.attempt + 1 }))
    this.props.onReload?.()
    announceRegion(REGION_RELOADED_EVENT, this.props.region)
  }

  render(): ReactNode {
    const { failed, error, attempt } = this.state
    if (!failed) return <Fragment key={attempt}>{this.props.children}</Fragment>
    const { region, texts, actions, className } = this.props
    const notice = { error, region, onReload: this.reload, actions, className }
    return texts ? <Notice {...notice} texts={texts} /> : <TranslatedNotice {...notice} />
  }
}
