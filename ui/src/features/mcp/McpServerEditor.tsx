import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { McpValidationBanner, PasswordInput, SettingsField } from '../../components/settings'
import { Button, ChoiceSelect, Input, Label, Switch } from '../../components/ui'
import { errorMessage } from '../../store'
import { buildServerPayload, EMPTY_FORM, formFromServer, type McpForm, type McpServer, type McpTransport } from './mcpRules'
import { useMcp } from './useMcp'

// The form of a new or a custom server. Saving waits for the backend: a refused server keeps the
// form as typed with the reason under it.
export function McpServerEditor({ server, isNew, onDone }: { server: McpServer | undefined; isNew: boolean; onDone: () => void }) {
  const { t } = useTranslation()
  const { add, update, remove, toggle } = useMcp()
  const [form, setForm] = useState<McpForm>(() => (server ? formFromServer(server) : EMPTY_FORM))
  const [error, setError] = useState<string | null>(null)
  const [saving, setSaving] = useState(false)

  const set = (patch: Partial<McpForm>) => setForm((f) => ({ ...f, ...patch }))
  const setRow = (index: number, patch: Partial<McpForm['env'][number]>) =>
    setForm((f) => ({ ...f, env: f.env.map((row, i) => (i === index ? { ...row, ...patch } : row)) }))

  const save = async () => {
    if (saving) return
    setError(null)
    const built = buildServerPayload(form, server)
    if ('error' in built) {
      setError(t(`integrations.mcp.errors.${built.error}`))
      return
    }
    // Without a server to update (a name nothing knows), there is nothing to save.
    if (!isNew && !server) {
      onDone()
      return
    }
    setSaving(true)
    try {
      if (isNew) await add(built.server)
      else await update(server!.name, built.server)
      onDone()
    } catch (failure) {
      setError(errorMessage(failure))
      setSaving(false)
    }
  }

  const stdio = form.transport === 'stdio'
  return (
    <div className="space-below-4" data-mcp-editor="">
      {server && server.validationIssues.length > 0 ? <McpValidationBanner issues={server.validationIssues} /> : null}
      <SettingsField id="mcp-name" label={t('common.name')}>
        <Input
          id="mcp-name"
          value={form.name}
          placeholder={t('integrations.mcp.namePlaceholder')}
          disabled={!isNew}
          onChange={(e) => set({ name: e.target.value })}
        />
      </SettingsField>
      <SettingsField id="mcp-transport" label={t('integrations.mcp.transport')}>
        <ChoiceSelect
          value={form.transport}
          onValueChange={(v) => set({ transport: v as McpTransport })}
          choices={[
            { value: 'stdio', label: t('integrations.mcp.transportStdio') },
            { value: 'http', label: t('integrations.mcp.transportHttp') },
            { value: 'sse', label: t('integrations.mcp.transportSse') },
          ]}
          id="mcp-transport"
          aria-label={t('integrations.mcp.transport')}
        />
      </SettingsField>
      {stdio ? (
        <>
          <SettingsField id="mcp-command" label={t('integrations.mcp.command')}>
            <Input
              id="mcp-command"
              value={form.command}
              placeholder={t('integrations.mcp.commandPlaceholder')}
              onChange={(e) => set({ command: e.target.value })}
            />
          </SettingsField>
          <SettingsField id="mcp-args" label={t('integrations.mcp.arguments')}>
            <Input id="mcp-args" value={form.args} placeholder={t('integrations.mcp.argsPlaceholder')} onChange={(e) => set({ args: e.target.value })} />
          </SettingsField>
        </>
      ) : (
        <SettingsField id="mcp-url" label={t('integrations.mcp.url')}>
          <Input id="mcp-url" value={form.url} placeholder={t('integrations.mcp.urlPlaceholder')} onChange={(e) => set({ url: e.target.value })} />
        </SettingsField>
      )}
      <div className="space-below-2">
        <div className="flex items-center justify-between">
          <Label>{t('integrations.mcp.envVars')}</Label>
          <Button variant="ghost" size="sm" onClick={() => set({ env: [...form.env, { key: '', value: '' }] })}>
            {t('integrations.mcp.addEnvVar')}
          </Button>
        </div>
        {form.env.map((row, index) => (
          <div key={index} className="flex items-center gap-2" data-env-row={index}>
            <Input
              className="w-40 font-mono"
              aria-label={`${t('integrations.mcp.envKeyPlaceholder')} ${index + 1}`}
              value={row.key}
              placeholder={t('integrations.mcp.envKeyPlaceholder')}
              onChange={(e) => setRow(index, { key: e.target.value })}
            />
            <PasswordInput
              clean={false}
              className="font-mono"
              aria-label={`${t('integrations.mcp.envValuePlaceholder')} ${index + 1}`}
              value={row.value}
              placeholder={t('integrations.mcp.envValuePlaceholder')}
              onChange={(e) => setRow(index, { value: e.target.value })}
            />
            <Button
              variant="ghost"
              size="icon"
              aria-label={`${t('common.remove')} ${index + 1}`}
              onClick={() => set({ env: form.env.filter((_, i) => i !== index) })}
            >
              ×
            </Button>
          </div>
        ))}
      </div>
      {!isNew && server ? (
        <div className="flex items-center justify-between">
          <Label>{t('common.enabled')}</Label>
          <Switch
            aria-label={t('common.enabled')}
            checked={server.enabled}
            onCheckedChange={(on) => void toggle(server.name, on).catch((e: unknown) => console.error('Failed to toggle MCP server:', e))}
          />
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <div className="flex items-center gap-2">
        <Button disabled={saving} onClick={() => void save()}>
          {t('common.save')}
        </Button>
        <Button variant="outline" disabled={saving} onClick={onDone}>
          {t('common.cancel')}
        </Button>
        {!isNew && server ? (
          <Button
            variant="destructive"
            className="ml-auto"
            disabled={saving}
            onClick={() => {
              remove(server.name)
              onDone()
            }}
          >
            {t('common.delete')}
          </Button>
        ) : null}
      </div>
    </div>
  )
}
