import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { getCurrentWindow, invoke, isDesktopShell, listen, notchCommands, type ShellCall, type UnlistenFn } from '../../shell'
import { LANGUAGE_STORAGE_KEY } from '../../lib/i18n/language'
import { useStore } from '../../lib/store'
import { RegionBoundary } from '../../components/RegionBoundary'
import { createNotchController, type NotchDisplay, type NotchUpdate } from './notchController'
import { barWidth, contentWidth, DEFAULT_GEOMETRY, formatTimer, needsResize, notchText, recordingPercent, transformScaleX, type NotchGeometry } from './layout'

// What the page needs of the shell; tests pass a fake.
export interface NotchPageApi {
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>
  invoke: ShellCall
  hideWindow(): Promise<void>
}

const shellApi: NotchPageApi = {
  listen: (event, handler) => listen(event, handler),
  invoke: (cmd, args) => invoke(cmd, args),
  hideWindow: () => getCurrentWindow().hide(),
}

const notchOf = (page: NotchPageApi) => notchCommands(page.invoke)

function storedLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY)
  } catch {
    return null
  }
}

function setVar(name: string, px: number) {
  document.documentElement.style.setProperty(name, `${px}px`)
}

const ICON = {
  viewBox: '0 0 16 16',
  width: 11,
  height: 11,
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
} as const

function Indicator({ state }: { state: NotchDisplay['state'] }) {
  switch (state) {
    case 'recording':
      return <span className="notch-dot" />
    case 'transcribing':
      return <span className="notch-spinner" />
    case 'done':
      return (
        <svg {...ICON} className="notch-icon notch-icon--done">
          <polyline points="3.5,8.5 6.5,11.5 12.5,4.5" />
        </svg>
      )
    case 'error':
      return (
        <svg {...ICON} className="notch-icon notch-icon--error">
          <circle cx="8" cy="8" r="6" />
          <line x1="8" y1="5" x2="8" y2="8.5" />
          <line x1="8" y1="11" x2="8" y2="11" />
        </svg>
      )
    case 'cancelled':
      return (
        <svg {...ICON} className="notch-icon notch-icon--cancelled">
          <circle cx="8" cy="8" r="6" />
          <line x1="6" y1="6" x2="10" y2="10" />
          <line x1="10" y1="6" x2="6" y2="10" />
        </svg>
      )
    default:
      return null
  }
}

function NotchBar({ api }: { api?: NotchPageApi }) {
  // The page API is fixed for the page's life.
  const [{ page, controller }] = useState(() => ({
    page: api,
    controller: createNotchController(() => {
      api?.hideWindow().catch(() => {})
    }),
  }))
  const display = useStore(controller.store)
  const [geometry, setGeometry] = useState<NotchGeometry>(DEFAULT_GEOMETRY)
  const [language] = useState(storedLanguage)
  const rowRef = useRef<HTMLDivElement>(null)
  const lastSent = useRef<number | null>(null)

  useEffect(() => {
    let unlisten: UnlistenFn | undefined
    let gone = false
    setVar('--notch-width', DEFAULT_GEOMETRY.notch_width)
    setVar('--notch-height', DEFAULT_GEOMETRY.notch_height)
    if (page) {
      page
        .listen('notch:update', (payload) => {
          const update = payload as NotchUpdate
          console.info('[notch]', update?.type)
          controller.apply(update)
        })
        .then((fn) => (gone ? fn() : (unlisten = fn)))
        .catch((error) => console.warn('[notch] listen failed:', error))
      notchOf(page)
        .getNotchGeometry()
        .then((answer) => {
          if (gone || !answer) return
          const measured = answer as NotchGeometry
          setVar('--notch-width', measured.notch_width)
          setVar('--notch-height', measured.notch_height)
          setGeometry(measured)
        })
        .catch((error) => console.warn('[notch] get_notch_geometry failed:', error))
    }
    return () => {
      gone = true
      unlisten?.()
      controller.dispose()
    }
  }, [page, controller])

  // Runs after every render: the timer and the message change the content's width too.
  useLayoutEffect(() => {
    const row = rowRef.current
    if (!row) return
    setVar('--balance-width', 0)
    // A bar that has just come in is still scaled by its entry animation: its content is measured
    // at full size, or the window would stay too narrow for it.
    const bar = row.closest('.notch-bar') ?? row
    const scale = transformScaleX(getComputedStyle(bar).transform)
    const widths = Array.from(row.children, (child) => child.getBoundingClientRect().width / scale)
    const { width, balance } = barWidth(geometry, contentWidth(widths))
    if (geometry.has_physical_notch) setVar('--balance-width', balance)
    if (!needsResize(width, lastSent.current)) return
    lastSent.current = width
    if (page)
      notchOf(page)
        .resizeNotchWindow(width)
        .catch((error) => console.warn('[notch] resize_notch_window failed:', error))
  })

  if (display.state === 'idle') return <div className="notch-root" data-window="notch" />

  const twoRow = geometry.has_physical_notch
  const label = display.state === 'error' ? display.message : notchText(display.state, language)
  const details =
    display.state === 'recording'
      ? [
          <span key="track" className="notch-track">
            <span className="notch-track-fill" style={{ width: `${recordingPercent(display.elapsed)}%` }} />
          </span>,
          <span key="timer" className="notch-timer">
            {formatTimer(display.elapsed)}
          </span>,
        ]
      : []
  const labelNode = (
    <span key="label" className="notch-label">
      {label}
    </span>
  )
  const classes = ['notch-bar', `notch-bar--${twoRow ? 'two-row' : 'single'}`, `notch-bar--${display.eventType}`]
  if (display.exiting) classes.push('exiting')

  return (
    <div className="notch-root" data-window="notch">
      {twoRow ? (
        <div className={classes.join(' ')}>
          <div className="notch-top">
            <div className="notch-wing notch-wing--left">
              <Indicator state={display.state} />
            </div>
            <div className="notch-slot" />
            <div className="notch-wing notch-wing--right" />
          </div>
          <div className="notch-bottom" ref={rowRef}>
            {labelNode}
            {details}
          </div>
        </div>
      ) : (
        <div className={classes.join(' ')} ref={rowRef}>
          <span key="indicator" className="notch-indicator">
            <Indicator state={display.state} />
          </span>
          {labelNode}
          {details}
        </div>
      )}
    </div>
  )
}

// The page has no translations of its own: the notice takes the notch's texts.
export default function NotchApp({ api = isDesktopShell() ? shellApi : undefined }: { api?: NotchPageApi }) {
  const [language] = useState(storedLanguage)
  const texts = { failed: notchText('regionFailed', language), reload: notchText('reloadThisPart', language) }
  return (
    <RegionBoundary region="notch" texts={texts} className="notch-root notch-failed">
      <NotchBar api={api} />
    </RegionBoundary>
  )
}
