import { useEffect, useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import {
  Button,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  fromSelectValue,
  mergeClassNames,
  noneSelectValue,
} from '../../components/ui'
import { bridge, rpcChannels } from '../../lib/protocol'
import { errorMessage } from '../../store'

export const NAME_LIMIT = 60

// What the dialog needs of an agent of the agent table.
export interface TeamAgentOption {
  id: string
  name: string
  shortLabel?: string
  // The badge colours of the agent table; an agent outside it has none.
  colorClass?: string
}

interface PersonaRecord {
  id: string
  name?: string
  avatar?: string
}

export interface AddMemberDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  channelId: string
  agents: TeamAgentOption[]
  takenNames: string[]
}

export function AddMemberDialog({ open, onOpenChange, channelId, agents, takenNames }: AddMemberDialogProps) {
  const { t } = useTranslation()
  const [name, setName] = useState('')
  const [agent, setAgent] = useState<string | null>(null)
  const [persona, setPersona] = useState<string | null>(null)
  const [personas, setPersonas] = useState<PersonaRecord[]>([])
  const [error, setError] = useState<string | null>(null)
  const [submitting, setSubmitting] = useState(false)
  const [openedFor, setOpenedFor] = useState(false)

  if (open !== openedFor) {
    setOpenedFor(open)
    if (open) {
      setName('')
      setAgent(agents[0]?.id ?? null)
      setPersona(null)
      setError(null)
    }
  }

  useEffect(() => {
    if (!open) return
    let current = true
    bridge
      .invoke<unknown>(rpcChannels.personas.list)
      .then((list) => current && setPersonas(Array.isArray(list) ? (list as PersonaRecord[]).filter((p) => p && typeof p.id === 'string') : []))
      .catch(() => current && setPersonas([]))
    return () => {
      current = false
    }
  }, [open])

  const trimmed = name.trim()
  const taken = trimmed !== '' && takenNames.includes(trimmed)
  const canSubmit = trimmed !== '' && agent !== null && !taken && !submitting

  const submit = (event?: FormEvent) => {
    event?.preventDefault()
    if (!canSubmit) return
    setSubmitting(true)
    setError(null)
    bridge
      .invoke(rpcChannels.team.spawnAgent, { channelId, agentName: trimmed, agentType: agent, personaId: persona })
      .then(
        () => onOpenChange(false),
        (e: unknown) => setError(errorMessage(e)),
      )
      .finally(() => setSubmitting(false))
  }

  return (
    <Dialog open={open} onOpenChange={(next) => !submitting && onOpenChange(next)}>
      <DialogContent className="max-w-[28rem]">
        <DialogHeader>
          <DialogTitle>{t('channel.addMember.title')}</DialogTitle>
        </DialogHeader>
        <form className="flex flex-col gap-3" onSubmit={submit}>
          <div className="flex flex-col gap-1">
            <Label htmlFor="add-member-name">{t('channel.addMember.name')}</Label>
            <Input
              id="add-member-name"
              autoFocus
              maxLength={NAME_LIMIT}
              placeholder={t('channel.addMember.namePlaceholder')}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            {taken ? <p className="text-xs text-red-500">{t('channel.addMember.nameTaken')}</p> : null}
          </div>
          <div className="flex flex-col gap-1">
            <Label>{t('channel.addMember.agent')}</Label>
            <div className="flex flex-wrap gap-1.5">
              {agents.map((a) => (
                <button
                  key={a.id}
                  type="button"
                  aria-pressed={agent === a.id}
                  onClick={() => setAgent(a.id)}
                  className={mergeClassNames(
                    'flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs',
                    agent === a.id ? 'border-primary bg-primary/10' : 'border-border hover:bg-accent',
                  )}
                >
                  <span data-agent-badge={a.id} className={mergeClassNames('rounded px-1 text-[10px]', a.colorClass || 'bg-muted text-muted-foreground')}>
                    {a.shortLabel ?? a.name.slice(0, 2)}
                  </span>
                  {a.name}
                </button>
              ))}
            </div>
          </div>
          <div className="flex flex-col gap-1">
            <Label>{t('channel.addMember.persona')}</Label>
            <Select value={persona ?? noneSelectValue} onValueChange={(v) => setPersona(fromSelectValue(v))}>
              <SelectTrigger>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={noneSelectValue}>— {t('channel.addMember.personaNone')}</SelectItem>
                {personas.map((p) => (
                  <SelectItem key={p.id} value={p.id}>
                    {p.avatar ? `${p.avatar} ` : ''}
                    {p.name ?? p.id}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          {error ? <div className="rounded-md border border-red-500/40 bg-red-500/10 px-2 py-1.5 text-xs text-red-600">{error}</div> : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={submitting} onClick={() => onOpenChange(false)}>
              {t('channel.addMember.cancel')}
            </Button>
            <Button type="submit" disabled={!canSubmit}>
              {submitting ? t('channel.addMember.submitting') : t('channel.addMember.submit')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  )
}
