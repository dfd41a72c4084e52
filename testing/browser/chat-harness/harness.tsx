// The chat's message area, footer notices and a plain text box in place of the composer, on the
// real store and transport, with handles for the browser tests and benchmarks.
import { StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import '../../../ui/src/lib/platform/platform'
import { resolveShortcuts, useGlobalShortcuts } from '../../../ui/src/lib/shortcuts'
import '../../../ui/src/lib/i18n'
import { KovaProvider } from '../../../ui/src/app/provider'
import { loadBehindFirstScreen } from '../../../ui/src/app/root/behindFirstScreen'
import { bridge } from '../../../ui/src/lib/protocol/bridge'
import { localTransport } from '../../../ui/src/lib/transport/localTransport'
import { appStore } from '../../../ui/src/store/appStore'
import { cancelRequest, respondToPermission, sendMessage, useAppStore } from '../../../ui/src/store'
import '../../../ui/src/components/ui/main.css'
import { ChatFooterNotices, ChatMessageArea, ChatPermissionProvider } from '../../../ui/src/features/chat/main/ChatArea'

function plain(value: unknown): unknown {
  return JSON.parse(JSON.stringify(value, (_key, v) => (v instanceof Set ? [...v] : v)))
}

;(window as unknown as Record<string, unknown>).__storeTest = {
  state: () => plain(appStore.getState()),
  actions: appStore.actions,
  transportState: () => localTransport.getState(),
  pendingRequests: () => bridge.pendingCount(),
  emit: (channel: string, data: unknown) => bridge.handleIncoming({ kind: 'event', channel, data }),
}

function Composer() {
  const [text, setText] = useState('')
  const config = useAppStore((s) => s.config)
  const permissions = useAppStore((s) => s.permissions)
  const activeSessionId = useAppStore((s) => s.sessions.activeSessionId)
  useGlobalShortcuts({
    shortcuts: resolveShortcuts(config?.shortcuts as never),
    activeSessionId,
    pendingPermissions: permissions as never,
    respondToPermission,
    canRecord: false,
    isTranscribing: false,
    isSessionProcessing: false,
    onStopStreaming: cancelRequest,
    isPreviewOpen: false,
    onClosePreview() {},
    onTogglePreview() {},
    onCloseTab() {},
    setMode() {},
    onNewTab() {},
    onWorkspaceNewTab() {},
    onSwitchTab() {},
    onToggleSidebar() {},
    onToggleTerminal() {},
    onFocusInput() {},
  })
  return (
    <textarea
      data-testid="composer"
      className="m-4 h-16 rounded border border-border p-2"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.shiftKey || e.defaultPrevented) return
        e.preventDefault()
        sendMessage(text)
        setText('')
      }}
    />
  )
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <KovaProvider>
      <ChatPermissionProvider>
        <div className="flex h-screen flex-col">
          <div className="min-h-0 flex-1">
            <ChatMessageArea />
          </div>
          <ChatFooterNotices />
          <Composer />
        </div>
      </ChatPermissionProvider>
    </KovaProvider>
  </StrictMode>,
)
// As the app does: the parts its first screen does not draw (the message list, the Markdown
// renderer) load once the first screen is up.
loadBehindFirstScreen()
