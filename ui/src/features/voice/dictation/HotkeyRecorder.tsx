import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../../../components/ui'
import { setShortcutCaptureActive } from '../../../lib/shortcuts'
import { HOTKEY_PRESETS, hotkeyCaps, hotkeyFromKeyEvent, parseHotkeyString, usableHotkey } from './hotkey'
import { DEFAULT_GLOBAL_HOTKEY } from './nativeVoiceBridge'

export interface HotkeyRecorderProps {
  value: string
  onChange: (hotkey: string) => void
  placeholder?: string
}

function KeyCap({ label, muted }: { label: string; muted?: boolean }) {
  return (
    <kbd
      className={mergeClassNames(
        'inline-flex h-6 min-w-6 items-center justify-center rounded border px-1.5 font-sans text-xs',
        muted ? 'border-border bg-muted text-muted-foreground' : 'border-input bg-background text-foreground shadow-sm',
      )}
    >
      {label}
    </kbd>
  )
}

// Records a global hotkey as text: a click (or Enter/Space) listens for the next combination.
export function HotkeyRecorder({ value, onChange, placeholder }: HotkeyRecorderProps) {
  const { t } = useTranslation()
  const [recording, setRecording] = useState(false)
  const box = useRef<HTMLDivElement>(null)
  const onChangeRef = useRef(onChange)
  useEffect(() => {
    onChangeRef.current = onChange
  })

  useEffect(() => {
    if (!recording) return
    // The page's own shortcuts stand still while a hotkey is recorded.
    setShortcutCaptureActive(true)
    const onKeyDown = (event: KeyboardEvent) => {
      // Caught before the page's other handlers, so no shortcut fires and Escape keeps the dialog open.
      event.preventDefault()
      event.stopImmediatePropagation()
      const outcome = hotkeyFromKeyEvent(event)
      if (outcome.kind === 'ignore') return
      setRecording(false)
      if (outcome.kind === 'record') onChangeRef.current(outcome.value)
    }
    const onMouseDown = (event: MouseEvent) => {
      if (box.current && event.target instanceof Node && box.current.contains(event.target)) return
      setRecording(false)
    }
    window.addEventListener('keydown', onKeyDown, true)
    window.addEventListener('mousedown', onMouseDown, true)
    return () => {
      window.removeEventListener('keydown', onKeyDown, true)
      window.removeEventListener('mousedown', onMouseDown, true)
      setShortcutCaptureActive(false)
    }
  }, [recording])

  const stored = value.trim()
  const usable = usableHotkey(stored)
  const broken = stored !== '' && usable === null
  // A stored text the shell cannot use shows the default, with a line that says so.
  const shown = usable ?? (broken ? parseHotkeyString(DEFAULT_GLOBAL_HOTKEY) : null)
  const caps = shown ? hotkeyCaps(shown) : null

  const onBoxKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (recording) return
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault()
      setRecording(true)
    }
  }

  return (
    <div className="space-below-2">
      <div
        ref={box}
        role="button"
        tabIndex={0}
        data-hotkey-recorder={recording ? 'recording' : 'idle'}
        data-hotkey-value={stored}
        aria-label={t('voice.globalVoiceHotkey')}
        onClick={() => setRecording(true)}
        onKeyDown={onBoxKeyDown}
        className={mergeClassNames(
          'flex h-9 min-w-56 cursor-pointer items-center gap-1 rounded-md border px-3 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring',
          recording ? 'border-primary ring-2 ring-primary/30' : 'border-input',
        )}
      >
        {recording ? (
          <span className="animate-pulse text-muted-foreground">{t('voice.pressShortcut')}</span>
        ) : caps ? (
          <>
            {caps.modifiers.map((label) => (
              <KeyCap key={label} label={label} muted />
            ))}
            <KeyCap label={caps.key} />
          </>
        ) : (
          <span className="text-muted-foreground">{placeholder ?? t('voice.clickToRecord')}</span>
        )}
      </div>
      {broken ? (
        <p role="alert" className="text-xs text-destructive">
          {t('voice.hotkeyUnusable', { value: stored })}
        </p>
      ) : null}
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="text-xs text-muted-foreground">{t('voice.presetKeys', 'or use:')}</span>
        {HOTKEY_PRESETS.map((preset) => {
          const current = stored.toLowerCase() === preset.id
          return (
            <button
              key={preset.id}
              type="button"
              data-hotkey-preset={preset.id}
              aria-pressed={current}
              onClick={() => onChange(preset.id)}
              className={mergeClassNames(
                'cursor-pointer rounded border px-2 py-0.5 text-xs transition-colors',
                current ? 'border-primary bg-primary/10 text-primary' : 'border-border text-muted-foreground hover:bg-accent',
              )}
            >
              {preset.label}
            </button>
          )
        })}
      </div>
    </div>
  )
}
