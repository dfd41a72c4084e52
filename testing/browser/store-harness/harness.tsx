// The main page's root as the app renders it, plus handles for the browser tests.
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import App from '../../../ui/src/app/root/App'
import { appStore } from '../../../ui/src/store/appStore'
import { settingsDialogStore } from '../../../ui/src/store/settingsDialogStore'
import { localTransport } from '../../../ui/src/lib/transport/localTransport'
import { bridge } from '../../../ui/src/lib/protocol/bridge'
import { setLanguage } from '../../../ui/src/lib/i18n'
import { chatTabsStore } from '../../../ui/src/features/chat'
import { TerminalPanel, terminalStore, toggleTerminal, useTerminals } from '../../../ui/src/features/terminal'
import { TooltipProvider } from '../../../ui/src/components/ui'
import { ChannelView } from '../../../ui/src/features/team'
import { useState } from 'react'
import type { Attachment } from '../../../ui/src/store'
import { setTheme } from '../../../ui/src/lib/theme'
import { useEffect, useSyncExternalStore } from 'react'
import { Terminal } from '../../../ui/node_modules/@xterm/xterm'
import { DEFAULT_SHORTCUTS, findMatchingBinding } from '../../../ui/src/lib/shortcuts'

// Sets are not JSON; the tests read the snapshot through page.evaluate.
function plain(value: unknown): unknown {
  return JSON.parse(JSON.stringify(value, (_key, v) => (v instanceof Set ? [...v] : v)))
}

const notifications: string[] = []
;(window as unknown as Record<string, unknown>).__storeTest = {
  state: () => plain(appStore.getState()),
  actions: appStore.actions,
  generation: () => appStore.getGeneration(),
  openSettings: (tab?: string) => settingsDialogStore.open((tab ?? null) as never),
  closeSettings: () => settingsDialogStore.close(),
  transportState: () => localTransport.getState(),
  transportStates: notifications,
  setLanguage,
  pendingRequests: () => bridge.pendingCount(),
  chatTabs: () => chatTabsStore.getState(),
  toastTitles: () => [...document.querySelectorAll('[data-sonner-toast] [data-title]')].map((n) => n.textContent),
}
localTransport.onStateChange((state) => notifications.push(state))

const outputArrivals = [0, 0, 0]
// The terminal panel on its own, for the terminal tests: the folder, and the links it opened.
const terminalHost = { cwd: null as string | null, listeners: new Set<() => void>(), previewed: [] as string[] }
const setTerminalCwd = (cwd: string | null) => {
  terminalHost.cwd = cwd
  for (const l of terminalHost.listeners) l()
}
function TerminalHarness() {
  const cwd = useSyncExternalStore(
    (l) => {
      terminalHost.listeners.add(l)
      return () => terminalHost.listeners.delete(l)
    },
    () => terminalHost.cwd,
  )
  const { panelVisible } = useTerminals(cwd)
  // The main view's toggle shortcut, as it wires it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!findMatchingBinding(event, DEFAULT_SHORTCUTS.bindings.toggleTerminal)) return
      event.preventDefault()
      toggleTerminal(cwd)
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [cwd])
  return (
    <div style={{ position: 'fixed', left: 0, right: 0, bottom: 0 }}>
      <TerminalPanel cwd={cwd} visible={panelVisible} openWebPreview={(url) => terminalHost.previewed.push(url)} />
    </div>
  )
}
;(window as unknown as Record<string, unknown>).__terminalTest = {
  mount(cwd: string | null) {
    setTerminalCwd(cwd)
    if (document.getElementById('terminal-root')) return
    const el = document.createElement('div')
    el.id = 'terminal-root'
    document.body.appendChild(el)
    createRoot(el).render(
      <TooltipProvider>
        <TerminalHarness />
      </TooltipProvider>,
    )
  },
  setCwd: setTerminalCwd,
  toggle: () => toggleTerminal(terminalHost.cwd),
  setHeight: (height: number) => terminalStore.setPanelHeight(height),
  state: () => terminalStore.getState(),
  previewed: terminalHost.previewed,
  setTheme,
  // The emulator alone, for the benchmark's baseline.
  Terminal,
  // Frame texts handed to the Bridge as the transport does on each message, without the socket.
  feed: (texts: string[]) => {
    for (const text of texts) bridge.handleIncoming(JSON.parse(text))
  },
  // When output events reached the page: [count, first, last] (performance.now()).
  outputArrivals,
}
bridge.on({ channel: 'terminal.onOutput' }, () => {
  outputArrivals[0]++
  if (outputArrivals[0] === 1) outputArrivals[1] = performance.now()
  outputArrivals[2] = performance.now()
})

// The channel screen on its own, holding its draft as the main view does.
function ChannelHarness({ channelId }: { channelId: string }) {
  const [input, setInput] = useState('')
  const [attachments, setAttachments] = useState<Attachment[]>([])
  return (
    <div style={{ position: 'fixed', inset: 0, background: 'white' }}>
      <ChannelView channelId={channelId} input={input} setInput={setInput} attachments={attachments} setAttachments={setAttachments} />
    </div>
  )
}
;(window as unknown as Record<string, unknown>).__channelTest = {
  mount(channelId: string) {
    const el = document.createElement('div')
    el.id = 'channel-root'
    document.body.appendChild(el)
    createRoot(el).render(
      <TooltipProvider>
        <ChannelHarness channelId={channelId} />
      </TooltipProvider>,
    )
  },
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
)
