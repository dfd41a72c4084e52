import { Archive, ChevronDown, ChevronRight, Users } from 'lucide-react'
import { memo } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { withTooltip } from './sidebarTooltip'
import type { useArchivedChannels } from './useArchivedChannels'

interface ArchivedProps {
  archived: ReturnType<typeof useArchivedChannels>
  open: boolean
  setOpen: (update: (open: boolean) => boolean) => void
}

export const ArchivedSection = memo(function ArchivedSection({ archived, open, setOpen }: ArchivedProps) {
  const { t } = useTranslation()
  if (archived.length === 0) return null
  return (
    <div className="mb-1">
      <button
        type="button"
        onClick={() => setOpen((o) => !o)}
        className="flex h-7 w-full cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50"
      >
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        <Archive className="size-3.5" />
        <span className="flex-1 text-left font-medium">{t('sidebar.archived.title')}</span>
        <span>{archived.length}</span>
      </button>
      {open
        ? archived.map((c) => (
            <div key={c.channelId} className="group flex h-8 items-center gap-2 rounded-md px-2 text-sm hover:bg-accent/50">
              <Users className="size-3.5 shrink-0 text-muted-foreground" />
              {withTooltip(<span className="min-w-0 flex-1 truncate">{c.name}</span>, c.name)}
              <button
                type="button"
                onClick={() =>
                  bridge.invoke(rpcChannels.team.unarchive, { channelId: c.channelId }).catch((error) => console.error('[sidebar] unarchive failed:', error))
                }
                className="hidden cursor-pointer text-xs text-muted-foreground hover:text-foreground group-hover:block"
              >
                {t('sidebar.archived.unarchive')}
              </button>
            </div>
          ))
        : null}
    </div>
  )
})
