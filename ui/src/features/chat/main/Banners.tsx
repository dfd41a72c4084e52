import { Settings } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { settingsDialogStore } from '../../../store'
import { Button } from '../../../components/ui'

export function EmptyAgentsCard() {
  const { t } = useTranslation()
  return (
    <div data-testid="empty-agents" className="flex h-full items-center justify-center p-6">
      <div className="flex max-w-sm flex-col items-center gap-3 rounded-lg border border-border p-6 text-center">
        <h2 className="text-lg font-semibold">{t('chat.emptyAgents.title')}</h2>
        <p className="text-sm text-muted-foreground">{t('chat.emptyAgents.body')}</p>
        <Button onClick={() => settingsDialogStore.open('agents')}>
          <Settings className="mr-1 size-4" />
          {t('chat.emptyAgents.cta')}
        </Button>
      </div>
    </div>
  )
}

export function WelcomeView({ onNewChat }: { onNewChat: () => void }) {
  const { t } = useTranslation()
  return (
    <div data-testid="welcome" className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <h1 className="text-2xl font-semibold">{t('chat.welcome.title')}</h1>
      <p className="max-w-md text-sm text-muted-foreground">{t('chat.welcome.description')}</p>
      <Button onClick={onNewChat}>{t('chat.welcome.newChatButton')}</Button>
    </div>
  )
}

export function AuthBanner() {
  const { t } = useTranslation()
  return (
    <div
      role="alert"
      data-testid="auth-banner"
      className="flex items-center gap-2 border-b border-orange-500/30 bg-orange-500/10 px-3 py-1.5 text-sm text-orange-700 dark:text-orange-300"
    >
      <span className="flex-1">{t('chat.authBanner.message')}</span>
      <Button variant="link" size="sm" className="h-auto p-0" onClick={() => settingsDialogStore.open('agents')}>
        {t('chat.authBanner.action')}
      </Button>
    </div>
  )
}

export function TabsCorruptionNotice({ banner, onDismiss }: { banner: { backupPath?: string }; onDismiss: () => void }) {
  const { t } = useTranslation()
  const backupPath = typeof banner.backupPath === 'string' && banner.backupPath ? banner.backupPath : null
  return (
    <div role="status" data-testid="tabs-corruption" className="flex items-start gap-2 border-b border-yellow-500/30 bg-yellow-500/10 px-3 py-1.5 text-sm">
      <div className="flex-1">
        <div className="font-medium">{t('chat.tabs.corruptionBannerTitle')}</div>
        <div className="text-muted-foreground">
          {backupPath ? t('chat.tabs.corruptionBannerMessage', { backupPath }) : t('chat.tabs.corruptionBannerMessageNoBackup')}
        </div>
      </div>
      <Button variant="link" size="sm" className="h-auto p-0" onClick={onDismiss}>
        {t('chat.tabs.corruptionBannerDismiss')}
      </Button>
    </div>
  )
}
