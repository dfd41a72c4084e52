import { ChevronDown, ChevronRight } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsField } from '../../../components/settings'
import { Button, ChoiceSelect, Input, Textarea, fromSelectValue, noneSelectValue } from '../../../components/ui'
import { SaveError } from '../SaveError'
import { useSaveAction } from '../useSaveAction'
import { PERMISSION_PROFILES, inFieldOrder, profileSupport, usesAdvancedSettings, type CronJob, type ExecutionMode, type PermissionProfile } from './cronJobs'
import { parseSchedule } from './schedule'
import { deriveTriggerName } from './triggerName'

const PROFILE_LABELS: Record<PermissionProfile, string> = {
  auto: 'assistants.triggers.permissionAuto',
  edits_only: 'assistants.triggers.permissionEdits',
  plan_only: 'assistants.triggers.permissionPlan',
}

const SUPPORT_NOTES = {
  unsupported: ['assistants.triggers.permissionUnsupported', 'text-amber-600'],
  equivalent: ['assistants.triggers.permissionEquivalent', 'text-muted-foreground'],
  unknown: ['assistants.triggers.permissionUnknown', 'text-muted-foreground'],
} as const

export interface TriggerEditorProps {
  job: CronJob
  editing: boolean
  agents: readonly string[]
  personas: ReadonlyArray<{ id: string; name: string }>
  defaultCwd: string
  onSave: (job: CronJob) => Promise<unknown>
  onClose: () => void
}

export function TriggerEditor({ job, editing, agents, personas, defaultCwd, onSave, onClose }: TriggerEditorProps) {
  const { t } = useTranslation()
  const [draft, setDraft] = useState<CronJob>(job)
  // The typed schedule with its reading, parsed once per change rather than on every render.
  const [schedule, setSchedule] = useState(() => ({ input: job.schedule, parsed: parseSchedule(job.schedule) }))
  const { input: scheduleInput, parsed } = schedule
  const [advanced, setAdvanced] = useState(() => editing && usesAdvancedSettings(job))
  const { saving, error, setError, run } = useSaveAction()

  const change = (patch: Partial<CronJob>) => setDraft((d) => ({ ...d, ...patch }))
  // Absent optional fields stay absent rather than empty.
  const setOptional = (key: 'agentType' | 'personaId' | 'timezone', value: string | null) =>
    setDraft((d) => {
      const next = { ...d }
      if (value) next[key] = value
      else delete next[key]
      return next
    })

  const typeSchedule = (text: string) => {
    const result = parseSchedule(text)
    setSchedule({ input: text, parsed: result })
    if (result.ok && result.cron !== draft.schedule) change({ schedule: result.cron, scheduleDescription: result.description })
  }

  const derivedName = deriveTriggerName(draft.message)
  const canSave = parsed.ok && draft.message.trim() !== '' && !saving

  const save = async () => {
    setError(null)
    if (!parsed.ok) return setError(parsed.reason)
    if (draft.message.trim() === '') return setError(t('assistants.triggers.messagePlaceholder'))
    const name = draft.name.trim() || deriveTriggerName(draft.message)
    await run(async () => {
      await onSave(inFieldOrder({ ...draft, name, schedule: parsed.cron, scheduleDescription: parsed.description }))
      onClose()
    })
  }

  return (
    <section className="space-below-4 rounded-lg border border-border p-4" data-trigger-editor="">
      <h3 className="text-sm font-medium">{editing ? t('assistants.triggers.editHeading', { name: draft.name }) : t('assistants.triggers.newTrigger')}</h3>
      <SettingsField id="trigger-name" label={t('common.name')}>
        <Input
          id="trigger-name"
          value={draft.name}
          placeholder={derivedName || t('assistants.triggers.namePlaceholderOptional')}
          onChange={(e) => change({ name: e.target.value })}
        />
      </SettingsField>
      <SettingsField id="trigger-schedule" label={t('assistants.triggers.schedule')}>
        <Input
          id="trigger-schedule"
          value={scheduleInput}
          placeholder={t('assistants.triggers.schedulePlaceholder')}
          onChange={(e) => typeSchedule(e.target.value)}
        />
        <p className="text-xs" data-schedule-parse="">
          {parsed.ok ? (
            <>
              <span className="font-mono text-green-600">{parsed.cron}</span>
              {' — '}
              {parsed.description}
            </>
          ) : scheduleInput.trim() !== '' ? (
            <span className="text-destructive">{parsed.reason}</span>
          ) : (
            <span className="text-muted-foreground">{t('assistants.triggers.scheduleHelpNatural')}</span>
          )}
        </p>
      </SettingsField>
      <SettingsField id="trigger-message" label={t('assistants.triggers.promptMessage')}>
        <Textarea
          id="trigger-message"
          rows={4}
          className="min-h-[100px]"
          value={draft.message}
          placeholder={t('assistants.triggers.messagePlaceholder')}
          onChange={(e) => change({ message: e.target.value })}
        />
      </SettingsField>
      <button
        type="button"
        aria-expanded={advanced}
        onClick={() => setAdvanced((open) => !open)}
        className="flex cursor-pointer items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
      >
        {advanced ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        {t('assistants.triggers.advanced')}
      </button>
      {advanced ? (
        <div className="space-below-4" data-trigger-advanced="">
          <SettingsField id="trigger-agent" label={t('assistants.triggers.agentLabel')}>
            <ChoiceSelect
              value={draft.agentType ?? noneSelectValue}
              onValueChange={(v) => setOptional('agentType', fromSelectValue(v))}
              choices={[{ value: noneSelectValue, label: t('assistants.triggers.agentDefault') }, ...agents.map((agent) => ({ value: agent, label: agent }))]}
              id="trigger-agent"
            />
          </SettingsField>
          <SettingsField id="trigger-profile" label={t('assistants.triggers.permissionProfile')}>
            <ChoiceSelect
              value={draft.permissionProfile}
              onValueChange={(v) => change({ permissionProfile: v as PermissionProfile })}
              choices={PERMISSION_PROFILES.map((profile) => {
                const support = profileSupport(draft.agentType, profile)
                const note = support === 'supported' ? null : SUPPORT_NOTES[support]
                return {
                  value: profile,
                  label: (
                    <>
                      {t(PROFILE_LABELS[profile])}
                      {note ? (
                        <span className={`ml-1 text-xs ${note[1]}`} data-support={support}>
                          {t(note[0])}
                        </span>
                      ) : null}
                    </>
                  ),
                }
              })}
              id="trigger-profile"
            />
          </SettingsField>
          {personas.length > 0 ? (
            <SettingsField id="trigger-persona" label={t('assistants.triggers.assistantPersona')}>
              <ChoiceSelect
                value={draft.personaId ?? noneSelectValue}
                onValueChange={(v) => setOptional('personaId', fromSelectValue(v))}
                choices={[{ value: noneSelectValue, label: t('assistants.triggers.defaultPersona') }, ...personas.map((p) => ({ value: p.id, label: p.name }))]}
                id="trigger-persona"
              />
            </SettingsField>
          ) : null}
          <SettingsField id="trigger-cwd" label={t('assistants.triggers.workingDirectory')} help={t('assistants.triggers.cwdHelp')}>
            <Input
              id="trigger-cwd"
              value={draft.cwd}
              placeholder={defaultCwd || t('assistants.triggers.cwdPlaceholderOptional')}
              onChange={(e) => change({ cwd: e.target.value })}
            />
          </SettingsField>
          <SettingsField id="trigger-mode" label={t('assistants.triggers.executionMode')} help={t('assistants.triggers.executionModeHelp')}>
            <ChoiceSelect
              value={draft.executionMode}
              onValueChange={(v) => change({ executionMode: v as ExecutionMode })}
              choices={[
                { value: 'existing', label: t('assistants.triggers.executionModeExisting') },
                { value: 'new_session', label: t('assistants.triggers.executionModeNewSession') },
              ]}
              id="trigger-mode"
            />
          </SettingsField>
          <SettingsField id="trigger-timezone" label={t('assistants.triggers.timezone')} help={t('assistants.triggers.timezoneHelp')}>
            <Input
              id="trigger-timezone"
              value={draft.timezone ?? ''}
              placeholder={t('assistants.triggers.timezonePlaceholder')}
              onChange={(e) => setOptional('timezone', e.target.value)}
            />
          </SettingsField>
        </div>
      ) : null}
      <SaveError error={error} />
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onClose}>
          {t('common.cancel')}
        </Button>
        <Button onClick={() => void save()} disabled={!canSave}>
          {editing ? t('assistants.triggers.updateTrigger') : t('assistants.triggers.createTrigger')}
        </Button>
      </div>
    </section>
  )
}
