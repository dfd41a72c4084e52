import { FitAddon } from '@xterm/addon-fit'
import { WebLinksAddon } from '@xterm/addon-web-links'
import { Terminal, type ITheme } from '@xterm/xterm'
import '@xterm/xterm/css/xterm.css'
import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'
import { isLocalWebUrl, isModifierClick } from '../../lib/paths'
import { openExternalUrl } from '../../lib/openExternalUrl'
import { useLatest } from '../../lib/useLatest'

export const EXIT_LINE = (code: unknown) => `\r\n\x1b[90m[Process exited with code ${typeof code === 'number' ? code : 'unknown'}]\x1b[0m\r\n`

// The common Linux monospace fonts first: "Courier New" alone resolves there to a thin Courier clone.
const FONT_FAMILY = '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", "SF Mono", Menlo, Monaco, "Courier New", monospace'

export interface TerminalViewProps {
  terminalId: string
  visible: boolean
  theme: ITheme
  // Opens a local web address in the workspace's web preview; without it every link opens outside.
  openWebPreview?: ((url: string) => void) | null
}

const isMac = () => typeof navigator !== 'undefined' && navigator.platform.startsWith('Mac')

function isCopyChord(event: KeyboardEvent): boolean {
  if (event.key.toLowerCase() !== 'c') return false
  return isMac() ? event.metaKey : event.ctrlKey && event.shiftKey
}

const isWebAddress = (url: string) => /^https?:\/\//i.test(url)

interface LinkCache {
  _activeLine?: number
}

// The emulator keeps its link answers for the row under the pointer until the pointer moves to
// another row: a link printed on that row, or the row's new text after the view was hidden, would
// go unseen. Forgetting the row makes the next pointer move ask again.
function forgetLinkRow(term: Terminal) {
  const linkifier = (term as unknown as { _core?: { linkifier?: LinkCache } })._core?.linkifier
  if (linkifier && typeof linkifier._activeLine === 'number') linkifier._activeLine = -1
}

// A view that is hidden gets no pointer-leave: the link under the pointer would stay current, so
// the pointer over it once the view shows again would not hover it anew.
function leaveLinks(term: Terminal) {
  term.element?.querySelector('.xterm-screen')?.dispatchEvent(new MouseEvent('mouseleave'))
}

// One emulator bound to one backend terminal. It lives outside React's state: output keeps
// arriving while the view is hidden, and a hidden view does not refit until it is shown again.
export function TerminalView({ terminalId, visible, theme, openWebPreview }: TerminalViewProps) {
  const elementRef = useRef<HTMLDivElement>(null)
  const termRef = useRef<Terminal | null>(null)
  const fitRef = useRef<FitAddon | null>(null)
  const exitedRef = useRef(false)
  const visibleRef = useRef(visible)
  const openPreview = useLatest(openWebPreview)
  const initialTheme = useRef(theme)
  // The target of the OSC 8 link under the pointer: its text may say anything, so show where it goes.
  const [hoveredLink, setHoveredLink] = useState<{ url: string; x: number; y: number } | null>(null)

  useLayoutEffect(() => {
    visibleRef.current = visible
  }, [visible])

  useEffect(() => {
    const element = elementRef.current
    if (!element) return
    console.info(`[terminal-ui] Mounted: ${terminalId}`)
    exitedRef.current = false

    const openLink = (event: MouseEvent, url: string) => {
      const preview = openPreview.current
      if (isModifierClick(event) || !isLocalWebUrl(url) || !isWebAddress(url) || !preview) void openExternalUrl(url)
      else preview(url)
    }

    const term = new Terminal({
      fontSize: 13,
      fontFamily: FONT_FAMILY,
      cursorBlink: true,
      scrollback: 5000,
      theme: initialTheme.current,
      macOptionClickForcesSelection: true,
      rightClickSelectsWord: true,
      allowProposedApi: true,
      // OSC 8 links: without our handler the emulator would open any scheme itself.
      linkHandler: {
        activate: openLink,
        hover: (event, url) => {
          const box = element.getBoundingClientRect()
          setHoveredLink({ url, x: event.clientX - box.left, y: event.clientY - box.top })
        },
        leave: () => setHoveredLink(null),
        allowNonHttpProtocols: true,
      },
    })
    const fit = new FitAddon()
    term.loadAddon(fit)
    term.loadAddon(new WebLinksAddon(openLink))
    term.attachCustomKeyEventHandler((event) => {
      if (event.type !== 'keydown' || !isCopyChord(event) || !term.hasSelection()) return true
      navigator.clipboard?.writeText(term.getSelection()).catch(() => {})
      return false
    })
    term.open(element)
    termRef.current = term
    fitRef.current = fit

    const sendSize = () => {
      if (exitedRef.current) return
      bridge.invoke(rpcChannels.terminal.resize, { terminalId, cols: term.cols, rows: term.rows }).catch(() => {})
    }
    const frames = new Set<number>()
    const inFrame = (fn: () => void) => {
      const id = requestAnimationFrame(() => {
        frames.delete(id)
        fn()
      })
      frames.add(id)
    }
    const fitNow = () => {
      try {
        fit.fit()
      } catch {
        // Not laid out yet; the next size report fits again.
      }
    }
    inFrame(() => {
      fitNow()
      sendSize()
    })

    const parsed = term.onWriteParsed(() => forgetLinkRow(term))
    const data = term.onData((chunk) => {
      if (exitedRef.current) return
      bridge.invoke(rpcChannels.terminal.input, { terminalId, data: chunk }).catch(() => {})
    })
    const offOutput = bridge.on<{ terminalId?: unknown; data?: unknown }>(rpcChannels.terminal.onOutput, (event) => {
      if (event?.terminalId !== terminalId || typeof event.data !== 'string') return
      term.write(event.data)
    })
    const offExit = bridge.on<{ terminalId?: unknown; exitCode?: unknown }>(rpcChannels.terminal.onExit, (event) => {
      if (event?.terminalId !== terminalId || exitedRef.current) return
      exitedRef.current = true
      term.write(EXIT_LINE(event.exitCode))
    })
    // A hidden view reports a size of nothing; it is fitted when it is shown.
    const observer = new ResizeObserver(() => {
      if (!visibleRef.current) return
      inFrame(() => {
        fitNow()
        sendSize()
      })
    })
    observer.observe(element)

    return () => {
      console.info(`[terminal-ui] Unmounted: ${terminalId}`)
      data.dispose()
      parsed.dispose()
      offOutput()
      offExit()
      observer.disconnect()
      for (const id of frames) cancelAnimationFrame(id)
      term.dispose()
      setHoveredLink(null)
      termRef.current = null
      fitRef.current = null
    }
  }, [terminalId, openPreview])

  useEffect(() => {
    if (termRef.current) termRef.current.options.theme = theme
  }, [theme])

  useEffect(() => {
    if (!visible) {
      if (termRef.current) leaveLinks(termRef.current)
      return
    }
    const id = requestAnimationFrame(() => {
      const term = termRef.current
      if (!term) return
      try {
        fitRef.current?.fit()
      } catch {
        // As above.
      }
      term.refresh(0, term.rows - 1)
      if (!exitedRef.current) {
        bridge.invoke(rpcChannels.terminal.resize, { terminalId, cols: term.cols, rows: term.rows }).catch(() => {})
      }
    })
    return () => cancelAnimationFrame(id)
  }, [visible, terminalId])

  return (
    <>
      <div
        ref={elementRef}
        data-terminal-id={terminalId}
        className="absolute inset-0 overflow-hidden px-2 pt-1"
        style={{ display: visible ? 'block' : 'none', backgroundColor: theme.background }}
      />
      {visible && hoveredLink && (
        <div
          role="tooltip"
          data-terminal-link-target={terminalId}
          className="pointer-events-none absolute z-10 max-w-[80%] truncate rounded border bg-popover px-2 py-0.5 text-xs text-popover-foreground shadow"
          style={{ left: Math.max(0, hoveredLink.x - 8), top: hoveredLink.y + 16 }}
        >
          {hoveredLink.url}
        </div>
      )}
    </>
  )
}
