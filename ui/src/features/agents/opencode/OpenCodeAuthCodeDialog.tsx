import { Loader2 } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PasswordInput } from '../../../components/settings'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui'
import { copyText } from '../../../lib/copyText'

export interface OpenCodeAuthCodeDialogProps {
  url: string
  submitting: boolean
  onSubmit: (code: string) => void
  onCancel: () => void
}

// Keyed by the address by its host, so a new address starts with an empty field.
export function OpenCodeAuthCodeDialog({ url, submitting, onSubmit, onCancel }: OpenCodeAuthCodeDialogProps) {
  const { t } = useTranslation()
  const [code, setCode] = useState('')
  const ready = code.trim() !== '' && !submitting
  return (
    <Dialog open onOpenChange={(open) => (open || submitting ? undefined : onCancel())}>
      <DialogContent className="max-w-lg" data-opencode-code-dialog="">
        <DialogHeader>
          <DialogTitle>{t('settings.opencode.pasteModal.title')}</DialogTitle>
          <DialogDescription>{t('settings.opencode.login.body')}</DialogDescription>
        </DialogHeader>
        <ol className="space-below-3 text-sm">
          <li className="space-below-1">
            <p>
              {'1. '}
              {t('settings.opencode.pasteModal.step1')}
            </p>
            <div className="flex items-center gap-2">
              <code className="min-w-0 flex-1 break-all rounded bg-muted px-2 py-1 font-mono text-xs">{url}</code>
              <Button variant="outline" size="sm" onClick={() => void copyText(url).catch(() => {})}>
                {t('settings.opencode.pasteModal.copy')}
              </Button>
            </div>
          </li>
          <li>
            {'2. '}
            {t('settings.opencode.pasteModal.step2')}
          </li>
          <li className="space-below-1">
            <p>
              {'3. '}
              {t('settings.opencode.pasteModal.step3')}
            </p>
            <PasswordInput
              autoFocus
              aria-label={t('settings.opencode.pasteModal.step3')}
              placeholder="sk-..."
              disabled={submitting}
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </li>
        </ol>
        <DialogFooter>
          <Button variant="outline" disabled={submitting} onClick={onCancel}>
            {t('settings.opencode.pasteModal.cancel')}
          </Button>
          <Button disabled={!ready} onClick={() => onSubmit(code.trim())}>
            {submitting ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : null}
            {t('settings.opencode.pasteModal.submit')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
