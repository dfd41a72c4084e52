import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { SettingsCard, type SettingsTabProps } from '../../components/settings'
import { Badge, Button } from '../../components/ui'
import { groupServers, manifestOf, NEW_SERVER_ROUTE_NAME, serverRoute, type McpServer } from './mcpRules'
import { McpServerRow } from './McpServerRow'
import { useMcp } from './useMcp'

export function McpServerList(_props: SettingsTabProps) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const { servers, manifests, progress, refresh, toggle, importServer } = useMcp()
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set())

  useEffect(() => refresh(), [refresh])

  const groups = groupServers(servers, manifests)

  const switchServer = async (name: string, enabled: boolean) => {
    setBusy((b) => new Set(b).add(name))
    try {
      await toggle(name, enabled)
    } catch (error) {
      console.error('Failed to toggle MCP server:', error)
    } finally {
      setBusy((b) => {
        const next = new Set(b)
        next.delete(name)
        return next
      })
    }
  }

  const row = (server: McpServer) => (
    <McpServerRow
      key={server.name}
      server={server}
      manifest={manifestOf(server, manifests)}
      busy={busy.has(server.name)}
      progress={progress && progress.name === server.name ? progress.message : null}
      onToggle={(on) => void switchServer(server.name, on)}
      onOpen={() => navigate(serverRoute(server.name))}
    />
  )

  return (
    <div className="space-below-4" data-settings-tab="integrations">
      {groups.builtin.length > 0 ? (
        <SettingsCard title={t('integrations.mcp.builtInSection')}>
          <div className="space-below-2">{groups.builtin.map(row)}</div>
        </SettingsCard>
      ) : null}
      <SettingsCard title={t('integrations.mcp.customSection')}>
        {groups.custom.length === 0 && groups.fromAgent.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('integrations.mcp.emptyState')}</p>
        ) : (
          <div className="space-below-2">
            {groups.custom.map(row)}
            {groups.fromAgent.map((server) => (
              <div key={server.name} data-mcp-row={server.name} className="flex items-center gap-2 rounded-md border border-dashed border-border px-3 py-2">
                <span className="min-w-0 truncate text-sm font-medium">{server.name}</span>
                <Badge variant="secondary">{t('integrations.mcp.fromAgent')}</Badge>
                <Button variant="outline" size="sm" className="ml-auto" onClick={() => importServer(server.name)}>
                  {t('common.import')}
                </Button>
              </div>
            ))}
          </div>
        )}
        <Button variant="outline" size="sm" onClick={() => navigate(serverRoute(NEW_SERVER_ROUTE_NAME))}>
          {t('integrations.mcp.addServer')}
        </Button>
      </SettingsCard>
    </div>
  )
}
