import { useTranslation } from 'react-i18next'
import { PermissionContentView, parsePermissionContent } from '../../components/messages'
import { Button } from '../../components/ui'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore, useAppStore, type AppState, type ChannelMember, type PermissionRequest } from '../../store'

interface ToolCall {
  toolCallId?: string | null
  title?: string
  kind?: string
  content?: unknown
}
interface PermissionOption {
  optionId: string
  name: string
  kind?: string
}

const selectPermissions = (s: AppState) => s.permissions

// A request without a tool call is the agent's plan waiting for approval.
function whatOf(request: PermissionRequest, t: (key: string) => string): string {
  const tool = (request.toolCall ?? null) as ToolCall | null
  if (!tool || !tool.toolCallId) return t('channel.approvals.planLabel')
  return tool.title || tool.kind || t('channel.approvals.unknownTool')
}

export function respondToApproval(requestId: string, optionId: string): void {
  appStore.actions.dismissPermission(requestId)
  bridge.invoke(rpcChannels.permissions.respond, { requestId, optionId }).catch((error: unknown) => console.error('[channel-approval] respond failed:', error))
}

export function ChannelApprovals({ members }: { members: ChannelMember[] }) {
  const { t } = useTranslation()
  const permissions = useAppStore(selectPermissions)
  const bySession = new Map(members.map((m) => [String(m.sessionId), m]))
  const requests = permissions.filter((p) => bySession.has(p.sessionId))
  if (requests.length === 0) return null
  return (
    // A bounded share of the screen: the requests scroll under their heading, so the timeline, the
    // member columns and the composer keep their place however much the requests show.
    <div
      data-testid="channel-approvals"
      className="mx-3 mt-2 flex max-h-[40%] shrink-0 flex-col rounded-md border border-amber-500/40 bg-amber-500/5 p-2 text-xs"
    >
      <p className="mb-1 shrink-0 font-medium">{t('channel.approvals.heading', { count: requests.length })}</p>
      <ul className="flex min-h-0 flex-col gap-1.5 overflow-y-auto" data-approvals-list>
        {requests.map((request) => {
          const options = (Array.isArray(request.options) ? request.options : []) as PermissionOption[]
          const content = parsePermissionContent(((request.toolCall ?? null) as ToolCall | null)?.content)
          return (
            <li key={request.requestId} data-request-id={request.requestId} className="flex flex-wrap items-center gap-2">
              <span className="font-medium">@{String(bySession.get(request.sessionId)?.agentName ?? '')}</span>
              <span className="text-muted-foreground">{whatOf(request, t)}</span>
              <span className="flex-1" />
              {options.map((option) => (
                <Button
                  key={option.optionId}
                  size="sm"
                  variant={option.kind === 'reject_once' ? 'outline' : 'default'}
                  onClick={() => respondToApproval(request.requestId, option.optionId)}
                >
                  {option.name}
                </Button>
              ))}
              {/* What is being approved: the command, the edit or the text the member sent. */}
              {content.length > 0 && (
                <div className="basis-full" data-approval-content>
                  <PermissionContentView parts={content} />
                </div>
              )}
            </li>
          )
        })}
      </ul>
    </div>
  )
}
