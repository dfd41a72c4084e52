import { AlertCircle, Loader2, RotateCw, Users } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'
import { agentDisplayName } from '../../../lib/agents/agentTable'
import { operationAgent, type PendingOperation } from '../tabs/chatTabsRules'

interface Props {
  operation: PendingOperation
  onRetryCreateSession?: () => void
  onChooseAnotherAgent?: () => void
  onBackToTeamSetup?: () => void
}

export function PendingOperationView({ operation, onRetryCreateSession, onChooseAnotherAgent, onBackToTeamSetup }: Props) {
  const { t } = useTranslation()
  const failed = operation.status === 'failed'
  const kind = operation.type === 'create-session' ? 'createSession' : 'createTeam'
  const agentName = agentDisplayName(operationAgent(operation))
  const title = t(`chat.pendingOperation.${kind}.${failed ? 'failedTitle' : 'preparingTitle'}`, { agentName })
  const progress = !failed ? operation.message?.trim() : ''
  const body = progress || t(`chat.pendingOperation.${kind}.${failed ? 'failedBody' : 'preparingBody'}`, { agentName })
  const icon = failed ? (
    <AlertCircle className="size-10 rounded-full bg-destructive/10 p-2 text-destructive" />
  ) : operation.type === 'create-team' ? (
    <Users className="size-10 p-2 text-muted-foreground" />
  ) : (
    <Loader2 className="size-10 animate-spin p-2 text-muted-foreground" />
  )
  return (
    <section
      role={failed ? 'alert' : 'status'}
      aria-live={failed ? 'assertive' : 'polite'}
      data-testid="pending-operation"
      className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center"
    >
      {icon}
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="max-w-md whitespace-pre-wrap text-sm text-muted-foreground">{body}</p>
      {failed && operation.type === 'create-session' ? (
        <div className="flex gap-2">
          <Button onClick={onRetryCreateSession} disabled={!onRetryCreateSession}>
            <RotateCw className="mr-1 size-4" />
            {t('chat.pendingOperation.actions.retry')}
          </Button>
          <Button variant="outline" onClick={onChooseAnotherAgent} disabled={!onChooseAnotherAgent}>
            {t('chat.pendingOperation.actions.chooseAnotherAgent')}
          </Button>
        </div>
      ) : null}
      {failed && operation.type === 'create-team' ? (
        <Button variant="outline" onClick={onBackToTeamSetup} disabled={!onBackToTeamSetup}>
          {t('chat.pendingOperation.actions.backToTeamSetup')}
        </Button>
      ) : null}
    </section>
  )
}
