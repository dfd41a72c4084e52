import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ChoiceSelect, Textarea } from '../../components/ui'
import { SettingsField } from '../../components/settings'
import { bridge, rpcChannels } from '../../lib/protocol'
import { errorMessage } from '../../store'
import {
  FEEDBACK_MAX_CHARS,
  FEEDBACK_MODULES,
  NOT_CONFIGURED,
  previewKb,
  previewText,
  readLogPreview,
  readSubmitAnswer,
  type FeedbackModule,
  type LogPreview,
} from './feedbackRules'

type SubmitState = { kind: 'idle' } | { kind: 'submitting' } | { kind: 'success'; reportId: string } | { kind: 'error'; error: string }
type PreviewState = { kind: 'idle' } | { kind: 'loading' } | ({ kind: 'ready' } & LogPreview) | { kind: 'error'; error: string }

export interface FeedbackDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
}

export function FeedbackDialog({ open, onOpenChange }: FeedbackDialogProps) {
  const { t } = useTranslation()
  const [description, setDescription] = useState('')
  const [module, setModule] = useState<FeedbackModule>('general')
  const [submit, setSubmit] = useState<SubmitState>({ kind: 'idle' })
  const [preview, setPreview] = useState<PreviewState>({ kind: 'idle' })
  // Bumped by every close: a preview still running then belongs to a dialog the user has left,
  // and its answer must not turn up at the next opening.
  const opening = useRef(0)
  const submitting = submit.kind === 'submitting'

  const close = () => {
    opening.current += 1
    setPreview({ kind: 'idle' })
    // A report on its way stays, text and all: the next opening shows how it ended (the id of a
    // sent report), so it is not sent a second time.
    if (!submitting) {
      setDescription('')
      setModule('general')
      setSubmit({ kind: 'idle' })
    }
    onOpenChange(false)
  }

  const blank = description.trim() === ''

  const loadPreview = () => {
    const mine = opening.current
    const settle = (next: PreviewState) => {
      if (opening.current === mine) setPreview(next)
    }
    setPreview({ kind: 'loading' })
    bridge.invoke(rpcChannels.feedback.previewLogs).then(
      (answer) => settle({ kind: 'ready', ...readLogPreview(answer) }),
      (error: unknown) => settle({ kind: 'error', error: errorMessage(error) }),
    )
  }

  const send = async () => {
    if (blank || submitting) return
    setSubmit({ kind: 'submitting' })
    try {
      const outcome = readSubmitAnswer(await bridge.invoke(rpcChannels.feedback.submit, { description, module }))
      setSubmit(outcome.ok ? { kind: 'success', reportId: outcome.reportId } : { kind: 'error', error: outcome.error })
    } catch (error) {
      setSubmit({ kind: 'error', error: errorMessage(error) })
    }
  }

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent className="max-w-lg" data-feedback-dialog="">
        <DialogHeader>
          <DialogTitle>{t('settings.about.reportIssue')}</DialogTitle>
          <DialogDescription>{t('settings.about.reportIssueHint')}</DialogDescription>
        </DialogHeader>
        {submit.kind === 'success' ? (
          <div className="space-below-2">
            <p className="text-sm font-medium">{t('settings.about.reportSuccess', { id: submit.reportId })}</p>
            <p className="text-xs text-muted-foreground">{t('settings.about.reportSuccessHint')}</p>
            <DialogFooter>
              <Button onClick={close}>OK</Button>
            </DialogFooter>
          </div>
        ) : (
          <div className="space-below-3">
            <SettingsField id="feedback-module" label={t('settings.about.reportModule')}>
              <ChoiceSelect
                value={module}
                onValueChange={(v) => setModule(v as FeedbackModule)}
                choices={FEEDBACK_MODULES.map((id) => ({ value: id, label: t(`settings.about.module.${id}`) }))}
                id="feedback-module"
                aria-label={t('settings.about.reportModule')}
              />
            </SettingsField>
            <Textarea
              rows={5}
              autoFocus
              aria-label={t('settings.about.reportIssue')}
              placeholder={t('settings.about.reportPlaceholder')}
              maxLength={FEEDBACK_MAX_CHARS}
              disabled={submitting}
              value={description}
              onChange={(e) => setDescription(e.target.value.slice(0, FEEDBACK_MAX_CHARS))}
            />
            <LogPreviewView state={preview} onLoad={loadPreview} />
            {submit.kind === 'error' ? (
              <p role="alert" className="text-sm text-destructive">
                {submit.error === NOT_CONFIGURED ? t('settings.about.reportNotConfigured') : t('settings.about.reportError', { error: submit.error })}
              </p>
            ) : null}
            <DialogFooter>
              <Button disabled={blank || submitting} onClick={() => void send()}>
                {submitting ? t('settings.about.reportSubmitting') : t('settings.about.reportSubmit')}
              </Button>
            </DialogFooter>
          </div>
        )}
      </DialogContent>
    </Dialog>
  )
}

function LogPreviewView({ state, onLoad }: { state: PreviewState; onLoad: () => void }) {
  const { t } = useTranslation()
  switch (state.kind) {
    case 'idle':
      return (
        <Button variant="link" size="sm" className="h-auto px-0" onClick={onLoad}>
          {t('settings.about.previewLogs')}
        </Button>
      )
    case 'loading':
      return <p className="text-xs text-muted-foreground">{t('settings.about.previewLoading')}</p>
    case 'error':
      return <p className="text-xs text-destructive">{t('settings.about.previewError', { error: state.error })}</p>
    case 'ready':
      return (
        <details open className="text-xs">
          <summary className="cursor-pointer text-muted-foreground">{t('settings.about.previewReady', { kb: previewKb(state.bytes) })}</summary>
          <pre className="mt-1 max-h-[180px] overflow-auto whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-[11px]" data-log-preview="">
            {previewText(state.logs)}
          </pre>
        </details>
      )
  }
}
