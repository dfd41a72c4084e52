import { useEffect, useRef } from 'react'
import {
  findMatchingBinding,
  isEditableFocused,
  isLayerOpen,
  isOwnEscapeFocused,
  isTypingFocused,
  needsEditableGuard,
  type ShortcutAction,
  type ShortcutsConfig,
} from './shortcuts'

export interface ShortcutPermissionRequest {
  requestId: string
  sessionId: string
  options: ReadonlyArray<{ optionId: string; kind?: string | null }>
}

export interface ShortcutRecorder {
  state: string
  start(): void
  stop(): void
  cancel(): void
}

export interface ShortcutConfigOption {
  id: string
  category?: string | null
  type: 'select' | 'toggle' | (string & {})
  options?: ReadonlyArray<{ value: unknown }>
  value?: unknown
}

export interface GlobalShortcutContext {
  shortcuts: ShortcutsConfig
  activeSessionId: string | null | undefined
  pendingPermissions: readonly ShortcutPermissionRequest[]
  respondToPermission(requestId: string, optionId: string): void
  recorder?: ShortcutRecorder | null
  canRecord: boolean
  isTranscribing: boolean
  isSessionProcessing: boolean
  onStopStreaming(): void
  isPreviewOpen: boolean
  onClosePreview(): void
  onTogglePreview(): void
  onCloseTab(): void
  currentModes?: { availableModes: ReadonlyArray<{ id: string }>; currentModeId?: string | null } | null
  setMode(modeId: string): void
  currentConfigOptions?: readonly ShortcutConfigOption[] | null
  setConfigOption?: (optionId: string, value: unknown) => void
  onNewTab(): void
  onWorkspaceNewTab(): void
  onSwitchTab(index: number): void
  onToggleSidebar(): void
  onToggleTerminal(): void
  onFocusInput(): void
}

const PERMISSION_PAIRS: Array<[ShortcutAction, string]> = [
  ['approveOnce', 'allow_once'],
  ['approveAlways', 'allow_always'],
  ['rejectOnce', 'reject_once'],
]

function isOn(value: unknown): boolean {
  return value === true || value === 'true'
}

// The step that cycles the mode (or the first cyclable option), or null when there is nothing to cycle.
function modeCycleStep(ctx: GlobalShortcutContext): (() => void) | null {
  const modes = ctx.currentModes?.availableModes
  if (modes && modes.length > 1) {
    const index = modes.findIndex((m) => m.id === ctx.currentModes?.currentModeId)
    const next = modes[index < 0 ? 0 : (index + 1) % modes.length].id
    return () => ctx.setMode(next)
  }
  const options = ctx.currentConfigOptions
  const setOption = ctx.setConfigOption
  if (!options || !setOption) return null
  const candidates = options.filter((o) => o.category !== 'model')
  const select = candidates.find((o) => o.type === 'select' && (o.options?.length ?? 0) > 1)
  if (select && select.options) {
    const current = String(select.value)
    const index = select.options.findIndex((c) => String(c.value) === current)
    const next = select.options[index < 0 ? 0 : (index + 1) % select.options.length].value
    return () => setOption(select.id, next)
  }
  const toggle = candidates.find((o) => o.type === 'toggle')
  if (toggle) return () => setOption(toggle.id, !isOn(toggle.value))
  return null
}

// Set while the shortcuts tab records a key: that press belongs to the recorder, not to an action.
let captureActive = false
export function setShortcutCaptureActive(active: boolean): void {
  captureActive = active
}

export function handleGlobalShortcut(event: KeyboardEvent, ctx: GlobalShortcutContext): void {
  const { shortcuts } = ctx
  if (!shortcuts.enabled || captureActive) return
  const bindings = shortcuts.bindings
  const match = (action: ShortcutAction) => findMatchingBinding(event, bindings[action])
  const handle = (run: () => void) => {
    event.preventDefault()
    run()
  }
  const handleExclusively = (run: () => void) => {
    event.preventDefault()
    event.stopPropagation()
    event.stopImmediatePropagation()
    run()
  }

  // An open menu, listbox, popover or dialog takes Escape itself; cancelling its default here would
  // keep the menu from closing. So does a focused field that gives Escape a meaning of its own.
  if (event.key === 'Escape' && (isLayerOpen() || isOwnEscapeFocused())) return

  const request = ctx.pendingPermissions.find((p) => p.sessionId === ctx.activeSessionId)
  if (request) {
    for (const [action, kind] of PERMISSION_PAIRS) {
      const binding = match(action)
      // A plain key (Enter) in a field with typed text must not approve a request the user has not
      // seen; in an empty field nothing is being typed, so it answers.
      if (!binding || (needsEditableGuard(binding) && isTypingFocused())) continue
      const option = request.options.find((o) => o.kind === kind)
      if (option) handleExclusively(() => ctx.respondToPermission(request.requestId, option.optionId))
      return
    }
  }

  const recorder = ctx.recorder
  const recording = recorder?.state === 'recording' || recorder?.state === 'paused'
  if (recording && event.key === 'Escape') return handleExclusively(() => recorder!.cancel())
  if (ctx.isSessionProcessing && match('stopStreaming')) return handleExclusively(ctx.onStopStreaming)
  if (ctx.isPreviewOpen && match('closePreview')) return handleExclusively(ctx.onClosePreview)
  if (match('closeTab')) return handleExclusively(ctx.onCloseTab)

  const voice = match('voiceToggle')
  if (voice) {
    if (!recorder) return
    if (recording) return handle(() => recorder.stop())
    if (needsEditableGuard(voice) && isEditableFocused()) return
    if (recorder.state === 'idle' && ctx.canRecord && !ctx.isTranscribing) return handle(() => recorder.start())
    return
  }

  const mode = match('modeCycle')
  if (mode) {
    if (needsEditableGuard(mode) && isEditableFocused()) return
    const step = modeCycleStep(ctx)
    if (step) handle(step)
    return
  }

  const plain: Array<[ShortcutAction, () => void]> = [
    ['newTab', ctx.onNewTab],
    ['workspaceNewTab', ctx.onWorkspaceNewTab],
    ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => [`switchTab${n}` as ShortcutAction, () => ctx.onSwitchTab(n - 1)] as [ShortcutAction, () => void]),
    ['toggleSidebar', ctx.onToggleSidebar],
    ['toggleTerminal', ctx.onToggleTerminal],
    ['togglePreview', ctx.onTogglePreview],
    ['focusInput', ctx.onFocusInput],
  ]
  for (const [action, run] of plain) {
    if (match(action)) return handle(run)
  }

  if (event.key === 'Escape') event.preventDefault()
}

export function useGlobalShortcuts(context: GlobalShortcutContext): void {
  const latest = useRef(context)
  useEffect(() => {
    latest.current = context
  })
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => handleGlobalShortcut(event, latest.current)
    window.addEventListener('keydown', onKeyDown, true)
    return () => window.removeEventListener('keydown', onKeyDown, true)
  }, [])
}
