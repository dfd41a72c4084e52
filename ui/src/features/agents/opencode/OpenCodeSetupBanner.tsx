import { X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'

export interface SetupBannerProps {
  loggingIn: boolean
  onSignIn: () => void
  onConfigureKey: () => void
  onDismiss: () => void
}

// Shown while the agent has neither a sign-in nor a provider key.
export function OpenCodeSetupBanner({ loggingIn, onSignIn, onConfigureKey, onDismiss }: SetupBannerProps) {
  const { t } = useTranslation()
  return (
    <div className="flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3" data-opencode-banner="">
      <div className="flex-1 space-below-2">
        <p className="text-sm">{t('settings.opencode.emptyState.headline')}</p>
        <div className="flex gap-2">
          <Button size="sm" disabled={loggingIn} onClick={onSignIn}>
            {t('settings.opencode.emptyState.cta.login')}
          </Button>
          <Button size="sm" variant="outline" onClick={onConfigureKey}>
            {t('settings.opencode.emptyState.cta.configKey')}
          </Button>
        </div>
      </div>
      <button type="button" aria-label={t('common.close', 'Close')} onClick={onDismiss}>
        <X className="h-4 w-4" />
      </button>
    </div>
  )
}
