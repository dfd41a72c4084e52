import { useEffect } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate, useParams } from 'react-router'
import { BackButton } from '../../components/settings'
import { Badge } from '../../components/ui'
import { BuiltinMcpPanel } from './BuiltinMcpPanel'
import { LIST_ROUTE, NEW_SERVER_ROUTE_NAME } from './mcpRules'
import { McpServerEditor } from './McpServerEditor'
import { ManifestIcon } from './McpServerRow'
import { useMcp } from './useMcp'

// Route "/mcp/:name"; "_new" opens the form for a new server. The router hands the name decoded.
export function McpServerPage() {
  const { t } = useTranslation()
  const params = useParams()
  const navigate = useNavigate()
  const { servers, manifests, refresh } = useMcp()
  const name = params.name ?? ''
  const isNew = name === NEW_SERVER_ROUTE_NAME

  useEffect(() => refresh(), [refresh])

  const server = isNew ? undefined : servers.find((s) => s.name === name)
  const manifest = server?.manifest ?? (isNew ? undefined : manifests.find((m) => m.name === name))
  const back = () => navigate(LIST_ROUTE)
  const title = isNew ? t('integrations.mcp.addServer') : manifest?.label ? t(manifest.label) : name

  return (
    <div className="flex h-full min-h-0 flex-col" data-mcp-server={name}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3">
        <BackButton onClick={back} />
        <ManifestIcon manifest={manifest} />
        <h2 className="text-base font-semibold">{title}</h2>
        {manifest ? <Badge variant="secondary">{t('integrations.mcp.builtIn')}</Badge> : null}
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[42rem] p-6">
          {manifest && !isNew ? (
            <BuiltinMcpPanel key={name} name={name} server={server} manifest={manifest} />
          ) : (
            <McpServerEditor key={server ? 'existing' : 'none'} server={server} isNew={isNew} onDone={back} />
          )}
        </div>
      </div>
    </div>
  )
}
