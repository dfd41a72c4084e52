import { Minus, Plus, SquareTerminal, X } from 'lucide-react'
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { IconButton, mergeClassNames, type IconButtonProps } from '../../components/ui'
import { baseName } from '../../lib/paths'
import { useOptionalOpenWebPreview } from '../workspace'
import { useTerminalTheme } from './terminalTheme'
import { loadedTerminalView, loadTerminalView } from './terminalViewLoader'
import { useTerminals } from './useTerminals'

export interface TerminalPanelProps {
  cwd: string | null
  visible: boolean
  openWebPreview?: ((url: string) => void) | null
}

const logFailure = (what: string) => (error: unknown) => console.error(`[terminal-ui] ${what} failed:`, error)

function PanelButton(props: IconButtonProps) {
  return (
    <IconButton
      bare
      className="flex size-6 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-40"
      {...props}
    />
  )
}

// The terminal panel under the chat: drag bar, tabs of the workspace's terminals and one screen
// per terminal of every workspace, stacked, only the active one of this workspace shown.
export function TerminalPanel({ cwd, visible, openWebPreview }: TerminalPanelProps) {
  const { t } = useTranslation()
  const theme = useTerminalTheme()
  const { terminals, allTerminals, activeTerminalId, panelHeight, createTerminal, closeTerminal, setActiveTerminal, hidePanel, setPanelHeight } =
    useTerminals(cwd)
  // Terminals the backend listed before any was made here wait for the emulator's code.
  const [TerminalView, setTerminalView] = useState(loadedTerminalView)
  const wanted = allTerminals.length > 0 && TerminalView === null
  useEffect(() => {
    if (!wanted) return
    let live = true
    loadTerminalView().then((view) => live && setTerminalView(() => view), logFailure('load'))
    return () => {
      live = false
    }
  }, [wanted])
  const View = TerminalView ?? loadedTerminalView()
  const drag = useRef<{ y: number; height: number } | null>(null)
  // Inside the workspace's preview provider, local addresses open in its web preview.
  const providerPreview = useOptionalOpenWebPreview()
  const openInPreview = openWebPreview ?? providerPreview

  const onDragStart = useCallback(
    (event: ReactPointerEvent<HTMLDivElement>) => {
      event.preventDefault()
      drag.current = { y: event.clientY, height: panelHeight }
      const body = document.body
      const previous = { cursor: body.style.cursor, userSelect: body.style.userSelect }
      body.style.cursor = 'row-resize'
      body.style.userSelect = 'none'
      const move = (e: PointerEvent) => {
        if (drag.current) setPanelHeight(drag.current.height + (drag.current.y - e.clientY))
      }
      const end = () => {
        drag.current = null
        body.style.cursor = previous.cursor
        body.style.userSelect = previous.userSelect
        document.removeEventListener('pointermove', move)
        document.removeEventListener('pointerup', end)
        document.removeEventListener('pointercancel', end)
      }
      document.addEventListener('pointermove', move)
      document.addEventListener('pointerup', end)
      document.addEventListener('pointercancel', end)
    },
    [panelHeight, setPanelHeight],
  )

  const newLabel = t('terminal.new', 'New Terminal')
  const minimizeLabel = t('terminal.minimize', 'Minimize')
  const closeLabel = t('terminal.close', 'Close Terminal')

  return (
    <section
      data-testid="terminal-panel"
      className="relative flex shrink-0 flex-col border-t border-border bg-background"
      style={{ height: panelHeight, display: visible ? 'flex' : 'none' }}
    >
      <div
        role="separator"
        aria-orientation="horizontal"
        data-testid="terminal-drag-bar"
        className="absolute inset-x-0 -top-0.5 z-10 h-1 cursor-row-resize hover:bg-primary/30"
        onPointerDown={onDragStart}
      />
      <div className="flex h-8 shrink-0 items-center gap-2 border-b border-border bg-muted/40 px-2 text-xs">
        <SquareTerminal className="size-3.5 shrink-0 text-muted-foreground" />
        {cwd ? (
          <span className="max-w-[120px] truncate text-muted-foreground" title={cwd}>
            {baseName(cwd)}
          </span>
        ) : null}
        <div role="tablist" className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto">
          {terminals.map((terminal) => {
            const active = terminal.terminalId === activeTerminalId
            return (
              <div
                key={terminal.terminalId}
                role="tab"
                aria-selected={active}
                data-terminal-tab={terminal.terminalId}
                onClick={() => setActiveTerminal(terminal.terminalId)}
                className={mergeClassNames(
                  'flex h-6 shrink-0 cursor-pointer items-center gap-1 rounded px-2',
                  active ? 'bg-background text-foreground shadow-sm' : 'text-muted-foreground hover:text-foreground',
                )}
              >
                <span className="max-w-[120px] truncate">{String(terminal.title ?? '')}</span>
                <button
                  type="button"
                  aria-label={closeLabel}
                  className="rounded p-0.5 hover:bg-accent"
                  onClick={(event) => {
                    event.stopPropagation()
                    closeTerminal(terminal.terminalId).catch(logFailure('close'))
                  }}
                >
                  <X className="size-3" />
                </button>
              </div>
            )
          })}
        </div>
        <PanelButton label={newLabel} disabled={!cwd} onClick={() => cwd && createTerminal(cwd).catch(logFailure('create'))}>
          <Plus className="size-3.5" />
        </PanelButton>
        <PanelButton label={minimizeLabel} onClick={hidePanel}>
          <Minus className="size-3.5" />
        </PanelButton>
        {activeTerminalId ? (
          <PanelButton label={closeLabel} onClick={() => closeTerminal(activeTerminalId).catch(logFailure('close'))}>
            <X className="size-3.5" />
          </PanelButton>
        ) : null}
      </div>
      <div className="relative min-h-0 flex-1">
        {View &&
          allTerminals.map((terminal) => (
            <View
              key={terminal.terminalId}
              terminalId={terminal.terminalId}
              visible={visible && terminal.cwd === cwd && terminal.terminalId === activeTerminalId}
              theme={theme}
              openWebPreview={openInPreview}
            />
          ))}
        {terminals.length === 0 ? (
          <div className="absolute inset-0 flex items-center justify-center text-sm text-muted-foreground">
            {t('terminal.empty', 'No terminal open. Click + to create one.')}
          </div>
        ) : null}
      </div>
    </section>
  )
}
