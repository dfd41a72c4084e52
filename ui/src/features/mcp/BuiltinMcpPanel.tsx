import { Loader2 } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { McpValidationBanner, PasswordInput, SettingsField } from '../../components/settings'
import { Badge, Button, Input, Label, Switch } from '../../components/ui'
import { errorMessage } from '../../store'
import type { McpManifest, McpServer } from './mcpRules'
import { useMcp, type BuiltinStatus } from './useMcp'

export function BuiltinMcpPanel({ name, server, manifest }: { name: string; server: McpServer | undefined; manifest: McpManifest }) {
  const { t } = useTranslation()
  const { builtinStatus, toggle, setup, remove, progress } = useMcp()
  const [status, setStatus] = useState<BuiltinStatus | undefined>(undefined)
  const [form, setForm] = useState<Record<string, string>>({})
  const [updating, setUpdating] = useState(false)
  const [saving, setSaving] = useState(false)
  const [toggling, setToggling] = useState(false)
  const [error, setError] = useState<string | null>(null)

  useEffect(() => {
    let live = true
    void builtinStatus(name).then((answer) => {
      if (live && answer) setStatus(answer)
    })
    return () => {
      live = false
    }
  }, [name, builtinStatus])

  const hasSchema = manifest.configSchema.length > 0
  const configured = status ? status.configured : !hasSchema && !!server?.command
  const blankRequired = manifest.configSchema.some((f) => f.required && (form[f.key] ?? '').trim() === '')

  const switchServer = async (on: boolean) => {
    setError(null)
    setToggling(true)
    try {
      await toggle(name, on)
    } catch (failure) {
      setError(errorMessage(failure))
    } finally {
      setToggling(false)
    }
  }

  const connect = async () => {
    if (blankRequired || saving) return
    setError(null)
    setSaving(true)
    try {
      await setup(name, form)
      setUpdating(false)
      setForm({})
      const answer = await builtinStatus(name)
      if (answer) setStatus(answer)
    } catch (failure) {
      // The typed credentials stay in the form.
      console.error('Failed to set up builtin MCP:', failure)
      setError(errorMessage(failure))
    } finally {
      setSaving(false)
    }
  }

  const disconnect = () => {
    remove(name, true)
    setUpdating(false)
    setForm({})
    setStatus(undefined)
  }

  const showForm = hasSchema && (!configured || updating)
  return (
    <div className="space-below-4" data-builtin-panel={name}>
      {server && server.validationIssues.length > 0 ? <McpValidationBanner issues={server.validationIssues} /> : null}
      {manifest.description ? <p className="text-sm text-muted-foreground">{t(manifest.description)}</p> : null}
      {server ? (
        <div className="space-below-1">
          <div className="flex items-center justify-between">
            <div className="flex items-center gap-2">
              <Label>{t('common.enabled')}</Label>
              <Badge variant="outline">{server.transport.toUpperCase()}</Badge>
            </div>
            <div className="flex items-center gap-2">
              {toggling ? <Loader2 className="h-4 w-4 animate-spin text-muted-foreground" aria-hidden /> : null}
              <Switch aria-label={t('common.enabled')} checked={server.enabled} disabled={toggling} onCheckedChange={(on) => void switchServer(on)} />
            </div>
          </div>
          {toggling && progress && progress.name === name ? <p className="text-xs text-muted-foreground">{progress.message}</p> : null}
        </div>
      ) : null}
      {error ? (
        <div role="alert" className="rounded-md border border-destructive/50 bg-destructive/10 p-2 text-sm text-destructive">
          {error}
        </div>
      ) : null}
      <div className="space-below-1 rounded-md border border-border p-3 text-sm" data-builtin-status="">
        <div className="flex justify-between">
          <span className="text-muted-foreground">{t('common.status')}</span>
          <span className={configured ? 'text-green-600' : 'text-muted-foreground'}>
            {configured ? t('integrations.mcp.configured') : t('integrations.mcp.notConfigured')}
          </span>
        </div>
        {manifest.statusDisplay.map((d) =>
          status?.displayValues && Object.hasOwn(status.displayValues, d.key) ? (
            <div key={d.key} className="flex justify-between">
              <span className="text-muted-foreground">{t(d.label)}</span>
              <span className="font-mono text-xs">{status.displayValues[d.key]}</span>
            </div>
          ) : null,
        )}
        {manifest.hasLiveStatus && status?.liveStatus ? (
          <div className="flex justify-between">
            <span className="text-muted-foreground">{t('integrations.feishu.websocket')}</span>
            {status.liveStatus.wsConnected ? (
              <span className="text-green-600">{t('common.connected')}</span>
            ) : (
              <span className="text-destructive">{status.liveStatus.wsError || t('common.disconnected')}</span>
            )}
          </div>
        ) : null}
      </div>
      {showForm ? (
        <div className="space-below-3" data-credentials-form="">
          {manifest.configSchema.map((field) => {
            const id = `mcp-field-${field.key}`
            const common = {
              id,
              value: form[field.key] ?? '',
              placeholder: field.placeholder ? t(field.placeholder) : undefined,
              onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [field.key]: e.target.value })),
            }
            return (
              <SettingsField key={field.key} id={id} label={t(field.label)}>
                {field.type === 'password' ? <PasswordInput clean={false} {...common} /> : <Input type={field.type} {...common} />}
              </SettingsField>
            )
          })}
          <div className="flex gap-2">
            <Button disabled={saving || blankRequired} onClick={() => void connect()}>
              {configured ? t('common.update') : t('common.connect')}
            </Button>
            {updating ? (
              <Button variant="outline" disabled={saving} onClick={() => setUpdating(false)}>
                {t('common.cancel')}
              </Button>
            ) : null}
          </div>
        </div>
      ) : null}
      {hasSchema && configured && !updating ? (
        <div className="flex gap-2">
          <Button variant="outline" onClick={() => setUpdating(true)}>
            {t('integrations.mcp.updateCredentials')}
          </Button>
          <Button variant="destructive" onClick={disconnect}>
            {t('common.disconnect')}
          </Button>
        </div>
      ) : null}
    </div>
  )
}
