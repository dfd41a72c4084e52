import { ArrowUp, Square, X } from 'lucide-react'
import { useImperativeHandle, useLayoutEffect, useRef, type ClipboardEvent, type KeyboardEvent, type ReactNode, type Ref } from 'react'
import { useTranslation } from 'react-i18next'
import { desktopShell, isDesktopShell } from '../../shell'
import type { Attachment } from '../../store'
import { Button, mergeClassNames } from '../ui'
import { VoiceErrorRow, VoiceModeToggle, VoiceMicButton, VoiceRecordingPanel, VoiceTranscribing } from './voice/VoiceControls'
import type { VoiceController } from './voice/useVoiceTranscription'
import { downscaleImage } from './downscaleImage'
import { SlashCommandMenu } from './SlashCommandMenu'
import { commandList, type SlashCommand } from './slashCommands'
import { useSlashCommandMenu } from './useSlashCommandMenu'

export interface ComposerHandle {
  focusInput(): void
}

export interface ChatComposerProps {
  value: string
  onChange: (text: string) => void
  attachments: Attachment[]
  onAttachmentsChange: (update: (list: Attachment[]) => Attachment[]) => void
  onSubmit: (text: string, attachments: Attachment[]) => void
  onCancel?: () => void
  canSend: boolean
  isProcessing?: boolean
  placeholder?: string
  inputDisabled?: boolean
  slashCommands?: readonly SlashCommand[]
  voice?: VoiceController
  processingTimeout?: { onContinue: () => void; onCancel: () => void }
  toolbarSlot?: ReactNode
  ref?: Ref<ComposerHandle>
}

const MIN_HEIGHT = 32
const MAX_HEIGHT = 120

export function isComposing(e: KeyboardEvent): boolean {
  return e.nativeEvent.isComposing || e.keyCode === 229
}

export function ChatComposer({ ref, ...props }: ChatComposerProps) {
  const { t } = useTranslation()
  const input = useRef<HTMLTextAreaElement>(null)
  const commands = commandList(props.slashCommands)
  const { value, onChange, attachments, onAttachmentsChange } = props
  useImperativeHandle(ref, () => ({ focusInput: () => input.current?.focus() }), [])

  const menu = useSlashCommandMenu({
    input: value,
    commands,
    onSelect: (c) => {
      onChange(`/${c.name} `)
      input.current?.focus()
    },
  })

  useLayoutEffect(() => {
    const el = input.current
    if (!el) return
    el.style.height = 'auto'
    el.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, el.scrollHeight))}px`
  }, [value])

  const recorderBusy = props.voice ? props.voice.recorder.state !== 'idle' : false
  const hasContent = value.trim() !== '' || attachments.length > 0

  const submit = () => {
    if (recorderBusy) return
    if (!hasContent) return
    if (!props.canSend) return
    props.onSubmit(value, attachments)
    onChange('')
    onAttachmentsChange(() => [])
    input.current?.focus()
  }

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isComposing(e)) return
    if (menu.handleKeyDown(e)) return
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault()
      submit()
    }
  }

  const insertAtSelection = (text: string, start: number, end: number) => {
    const current = input.current?.value ?? value
    onChange(current.slice(0, start) + text + current.slice(end))
    const caret = start + text.length
    requestAnimationFrame(() => input.current?.setSelectionRange(caret, caret))
  }

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const images = [...e.clipboardData.items].filter((item) => item.type.startsWith('image/'))
    if (images.length > 0) {
      e.preventDefault()
      for (const item of images) {
        const file = item.getAsFile()
        if (!file) continue
        downscaleImage(file).then(
          ({ mediaType, data }) => {
            const subtype = mediaType.split('/')[1] ?? 'png'
            const attachment: Attachment = {
              id: crypto.randomUUID(),
              name: `clipboard-${Date.now()}.${subtype}`,
              source: { type: 'base64', mediaType, data },
            }
            onAttachmentsChange((list) => [...list, attachment])
          },
          (error) => console.error('Failed to process pasted image:', error),
        )
      }
      return
    }
    if (!isDesktopShell()) return
    e.preventDefault()
    const el = e.currentTarget
    const start = el.selectionStart
    const end = el.selectionEnd
    const plain = e.clipboardData.getData('text/plain')
    desktopShell.readClipboardFilePaths().then(
      (paths) => {
        const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string' && p !== '') : []
        insertAtSelection(list.length > 0 ? list.join('\n') : plain, start, end)
      },
      () => insertAtSelection(plain, start, end),
    )
  }

  const voice = props.voice
  const transcribing = !!voice?.isTranscribing
  const recording = voice && voice.recorder.state !== 'idle'
  const editRecording = recording && voice.speechSendMode === 'edit'

  const textArea = (
    <textarea
      ref={input}
      data-testid="composer-input"
      rows={1}
      value={value}
      disabled={props.inputDisabled}
      placeholder={props.placeholder ?? t('chat.placeholder')}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
      style={{ minHeight: MIN_HEIGHT, maxHeight: MAX_HEIGHT }}
      className="flex-1 resize-none overflow-y-auto bg-transparent px-2 py-1.5 text-sm outline-none placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50"
    />
  )

  const thumbnails =
    attachments.length > 0 ? (
      <div data-testid="composer-attachments" className="flex flex-wrap gap-2 px-2 pt-2">
        {attachments.map((a) => (
          <div key={a.id} className="group relative size-16">
            <img src={`data:${a.source.mediaType};base64,${a.source.data}`} alt={a.name} className="size-16 rounded-md border border-border object-cover" />
            <button
              type="button"
              title={t('chat.composer.removeAttachment')}
              aria-label={t('chat.composer.removeAttachment')}
              onClick={() => onAttachmentsChange((list) => list.filter((x) => x.id !== a.id))}
              className="invisible absolute -right-1.5 -top-1.5 flex size-4 cursor-pointer items-center justify-center rounded-full bg-foreground text-background group-hover:visible"
            >
              <X className="size-3" />
            </button>
          </div>
        ))}
      </div>
    ) : null

  let body: ReactNode
  if (transcribing) body = <VoiceTranscribing />
  else if (recording && voice) {
    body = editRecording ? (
      <>
        <VoiceErrorRow voice={voice} offerSetup={false} />
        {thumbnails}
        <div className="flex items-end gap-1 p-1">{textArea}</div>
        <VoiceRecordingPanel voice={voice} />
      </>
    ) : (
      <VoiceRecordingPanel voice={voice} />
    )
  } else {
    body = (
      <>
        {voice ? <VoiceErrorRow voice={voice} offerSetup /> : null}
        {props.isProcessing && props.processingTimeout ? (
          <div role="alert" className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm">
            <span className="flex-1">{t('chat.processingTimeout.message')}</span>
            <Button size="sm" variant="outline" onClick={props.processingTimeout.onContinue}>
              {t('chat.processingTimeout.continue')}
            </Button>
            <Button size="sm" variant="destructive" onClick={props.processingTimeout.onCancel}>
              {t('chat.processingTimeout.forceStop')}
            </Button>
          </div>
        ) : null}
        {thumbnails}
        <div className="flex items-end gap-1 p-1">
          {textArea}
          {voice ? (
            <>
              <VoiceModeToggle voice={voice} disabled={!props.canSend} />
              <VoiceMicButton voice={voice} disabled={!!props.inputDisabled || voice.isTranscribing} />
            </>
          ) : null}
          {hasContent ? (
            <Button
              size="icon"
              className="size-8"
              title={t('chat.composer.send')}
              aria-label={t('chat.composer.send')}
              disabled={!props.canSend}
              onClick={submit}
            >
              <ArrowUp className="size-4" />
            </Button>
          ) : null}
          {props.isProcessing && props.onCancel ? (
            <Button
              size="icon"
              variant="outline"
              className="size-8"
              title={t('chat.composer.stop')}
              aria-label={t('chat.composer.stop')}
              onClick={props.onCancel}
            >
              <Square className="size-3.5" />
            </Button>
          ) : null}
        </div>
      </>
    )
  }

  return (
    <div data-testid="chat-composer" className="relative px-3 pb-3">
      {menu.isOpen ? (
        <SlashCommandMenu commands={menu.filteredCommands} activeIndex={menu.activeIndex} onHover={menu.setActiveIndex} onChoose={menu.onSelectByIndex} />
      ) : null}
      <div className={mergeClassNames('rounded-lg border border-border bg-background', recording && 'bg-destructive/5')}>
        {body}
        {props.toolbarSlot ? <div className="px-2 pb-1.5">{props.toolbarSlot}</div> : null}
      </div>
    </div>
  )
}
