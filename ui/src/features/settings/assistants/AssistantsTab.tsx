import { ChevronRight, Package, Sparkles, UserRound, type LucideIcon } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, type SettingsTabProps } from '../../../components/settings'
import { MarketplacePage } from './MarketplacePage'
import { PersonasEditor } from './PersonasEditor'
import { SkillsEditor } from './SkillsEditor'

type SubPage = 'personas' | 'skills' | 'marketplace'

const MENU: Array<[SubPage, string, LucideIcon]> = [
  ['personas', 'settings.assistants.personas', UserRound],
  ['skills', 'settings.assistants.skills', Sparkles],
  ['marketplace', 'settings.assistants.marketplace', Package],
]

export function AssistantsTab(_props: SettingsTabProps) {
  const { t } = useTranslation()
  const [page, setPage] = useState<SubPage | null>(null)
  const back = () => setPage(null)

  if (page === 'personas') return <PersonasEditor onBack={back} />
  if (page === 'skills') return <SkillsEditor onBack={back} />
  if (page === 'marketplace') return <MarketplacePage onBack={back} />
  return (
    <SettingsCard title={t('settings.assistants.title')}>
      <div className="space-below-1" data-assistants-menu="">
        {MENU.map(([id, label, Icon]) => (
          <button
            key={id}
            type="button"
            data-assistants-entry={id}
            onClick={() => setPage(id)}
            className="flex w-full cursor-pointer items-center gap-3 rounded-md px-3 py-2.5 text-left text-sm hover:bg-accent"
          >
            <Icon className="h-4 w-4 shrink-0 text-muted-foreground" />
            <span className="flex-1">{t(label)}</span>
            <ChevronRight className="h-4 w-4 text-muted-foreground" />
          </button>
        ))}
      </div>
    </SettingsCard>
  )
}
