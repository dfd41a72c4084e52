import { Check, Loader2 } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { SettingsCard } from '../../../components/settings'
import { Button } from '../../../components/ui'

export interface SignInCardProps {
  loggingIn: boolean
  signedIn: boolean
  failure: string | null
  onSignIn: () => void
  onCancel: () => void
}

// Signing the agent in with its own account, in a session this app owns.
export function OpenCodeSignInCard({ loggingIn, signedIn, failure, onSignIn, onCancel }: SignInCardProps) {
  const { t } = useTranslation()
  return (
    <SettingsCard title={t('settings.opencode.login.title')} description={t('settings.opencode.login.body')}>
      <p className="text-xs text-muted-foreground">{t('settings.opencode.login.kovaOwnedSession')}</p>
      <div className="flex gap-2">
        <Button disabled={loggingIn} onClick={onSignIn} data-opencode-sign-in="">
          {loggingIn ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : signedIn ? <Check className="h-4 w-4" aria-hidden /> : null}
          {loggingIn
            ? t('settings.opencode.login.button.inProgress')
            : signedIn
              ? t('settings.opencode.login.button.loggedIn')
              : t('settings.opencode.login.button.idle')}
        </Button>
        {loggingIn ? (
          <Button variant="outline" onClick={onCancel}>
            {t('settings.aiProvider.cancelLogin')}
          </Button>
        ) : null}
      </div>
      {failure ? (
        <p role="alert" className="text-sm text-destructive">
          {`${t('settings.opencode.pasteModal.errorPrefix')} ${failure}`}
        </p>
      ) : null}
    </SettingsCard>
  )
}
