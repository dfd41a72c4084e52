// The workspace area as the main window mounts it (the same scope and panes), against the test
// backend, with a plain page in place of the chat, plus handles for the browser tests and
// benchmarks: the workspace folder, the processing flag, chat text to select.
import { StrictMode, useState, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { FileTree } from '../../../ui/src/features/workspace/tree/FileTree'
import { highlightWhole } from '../../../ui/src/lib/highlight/slicedHighlight'
import { codeStylesheet, HighlightedSlice } from '../../../ui/src/features/workspace/viewers/HighlightedCode'
import type { WorkspaceEntry } from '../../../ui/src/features/workspace'
import { Toaster, toast } from 'sonner'
import '../../../ui/src/lib/i18n'
import '../../../ui/src/store/appStore'
import '../../../ui/src/components/ui/main.css'
import { bridge } from '../../../ui/src/lib/protocol/bridge'
import { rpcChannels } from '../../../ui/src/lib/protocol'
import { localTransport } from '../../../ui/src/lib/transport/localTransport'
import {
  DockedPreview,
  OverlayPreview,
  usePreview,
  useOpenPathFromText,
  useWorkspace,
  WorkspacePanel,
  WorkspaceScope,
} from '../../../ui/src/features/workspace'

type Handles = Record<string, unknown>
const w = window as unknown as { __ws: Handles; __storeTest: Handles }
const plain = (v: unknown) => JSON.parse(JSON.stringify(v, (_k, x) => (x instanceof Set ? [...x] : x)))

// The bridge calls every handler of an event in one go, so once a test reads n here the panel has
// handled n events too.
let fileChangesSeen = 0
w.__storeTest = {
  fileChangesSeen: () => fileChangesSeen,
  transportState: () => localTransport.getState(),
  pendingRequests: () => bridge.pendingCount(),
  toastTitles: () => toast.getHistory().map((t) => ('title' in t ? String(t.title) : '')),
}

function Probe() {
  const preview = usePreview()
  const ws = useWorkspace()
  const openFromText = useOpenPathFromText()
  Object.assign(w.__ws, {
    preview: () => plain({ ...preview, openTab: undefined }),
    tree: () => plain({ cwd: ws.cwd, tree: ws.tree, expandedKeys: ws.expandedKeys, selectedPath: ws.selectedPath, loading: ws.loading, collapsed: ws.collapsed, panelWidth: ws.panelWidth }),
    openTab: preview.openTab,
    openWebPreview: preview.openWebPreview,
    switchTab: preview.switchTab,
    closeAll: preview.closeAll,
    toggleDirectory: ws.toggleDirectory,
    openFromText,
  })
  return null
}

const now = <T,>(set: (value: T) => void) => (value: T) => flushSync(() => set(value))

function Harness() {
  const [cwd, setCwd] = useState<string | null>(null)
  const [processing, setProcessing] = useState(false)
  const [messages, setMessages] = useState<string[]>([])
  const [broken, setBroken] = useState(false)
    // Each change commits before the call returns, its effects with it: a test can select the text
  // it has just set, or run the page's clock on from the end of a turn.
  Object.assign(w.__ws, { setCwd: now(setCwd), setProcessing: now(setProcessing), setMessages: now(setMessages), setBroken })
  return (
    <WorkspaceScope cwd={cwd}>
      <Probe />
      <div className="flex h-screen w-screen overflow-hidden">
        <div className="relative min-w-0 flex-1">
          <main className="h-full overflow-y-auto p-4" data-testid="chat">
            {messages.map((text, i) => (
              <p key={i} data-selection-open="" data-testid={`message-${i}`} className="my-2">
                {text}
              </p>
            ))}
            <code data-testid="inline-code">src/code.ts</code>
            <div style={{ height: 2000 }} />
          </main>
          <OverlayPreview />
        </div>
        <DockedPreview />
        <WorkspacePanel cwd={cwd} isProcessing={processing} />
      </div>
      {broken && <span />}
    </WorkspaceScope>
  )
}

// Benchmarks: one synchronous render of the tree's rows, and of the same rows as plain divs.
const none = new Set<string>()
// From the render call until the rows are on screen (two frames, so a virtual list has drawn too).
async function timedRender(node: (host: HTMLElement) => ReactNode): Promise<number> {
  const host = document.createElement('div')
  host.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:800px;overflow:auto'
  document.body.appendChild(host)
  const root = createRoot(host)
  const t0 = performance.now()
  flushSync(() => root.render(node(host)))
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  const elapsed = performance.now() - t0
  root.unmount()
  host.remove()
  return elapsed
}
const noop = () => {}
w.__ws = {
  renderTree: (entries: WorkspaceEntry[], tree: Record<string, WorkspaceEntry[]> = {}, expanded: string[] = []) =>
    timedRender((host) =>
      <FileTree scrollParent={host} entries={entries} tree={tree} expandedKeys={new Set(expanded)} selectedPath={null} loading={none} onToggleDir={noop} onClickFile={noop} onCopyPath={noop} onRevealInFinder={noop} isMac={false} dropTargetPath={null} />,
    ),
  renderPlain: (entries: WorkspaceEntry[]) => timedRender(() => <div>{entries.map((e) => <div key={e.relativePath}>{e.name}</div>)}</div>),
  // The whole text highlighted and drawn in one task (highlight.js, the same drawing, layout).
  highlightInOneTask: (text: string, language: string) => {
    const host = document.createElement('div')
    host.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:800px;overflow:auto'
    document.body.appendChild(host)
    const root = createRoot(host)
    const t0 = performance.now()
    flushSync(() =>
      root.render(
        <pre className="min-w-max">
          <code>
            <HighlightedSlice nodes={highlightWhole(text, language)} stylesheet={codeStylesheet(false)} />
          </code>
        </pre>,
      ),
    )
    void host.offsetHeight
    const elapsed = performance.now() - t0
    root.unmount()
    host.remove()
    return elapsed
  },
}
localTransport.connect()
bridge.on(rpcChannels.workspace.onFileChange, () => {
  fileChangesSeen += 1
})
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
    <Toaster />
  </StrictMode>,
)
