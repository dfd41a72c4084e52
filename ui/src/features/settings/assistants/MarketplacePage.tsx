import { RefreshCw } from 'lucide-react'
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Input, mergeClassNames } from '../../../components/ui'
import { cachedText, filterTools, readTools, toolTags } from './assistantRecords'
import { SubPageHeader } from './ListPageParts'
import { MarketplaceToolCard } from './MarketplaceToolCard'
import { useMarketplace } from './useMarketplace'

export function MarketplacePage({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { tools: stored, installing, fetchTools, refreshRegistry, ...operations } = useMarketplace()
  const tools = useMemo(() => readTools(stored), [stored])
  const [search, setSearch] = useState('')
  const [tag, setTag] = useState<string | null>(null)
  const [refreshing, setRefreshing] = useState(false)

  useEffect(() => void fetchTools(), [fetchTools])

  const refresh = async () => {
    setRefreshing(true)
    await refreshRegistry()
    setRefreshing(false)
  }

  const tags = toolTags(tools)
  const shown = filterTools(tools, search, tag)
  const chip = (label: string, selected: boolean, onClick: () => void) => (
    <button
      key={label}
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={mergeClassNames(
        'cursor-pointer rounded-full border px-2.5 py-0.5 text-xs',
        selected ? 'border-primary bg-primary text-primary-foreground' : 'border-border hover:bg-accent',
      )}
    >
      {label}
    </button>
  )

  return (
    <div className="space-below-4" data-marketplace-page="">
      <SubPageHeader
        title="Marketplace"
        onBack={onBack}
        trailing={
          <button
            type="button"
            aria-label={t('common.refresh')}
            disabled={refreshing}
            onClick={() => void refresh()}
            className="inline-flex h-8 w-8 cursor-pointer items-center justify-center rounded-md hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
          >
            <RefreshCw className={mergeClassNames('h-4 w-4', refreshing && 'animate-spin')} />
          </button>
        }
      />
      <Input value={search} placeholder={t('marketplace.searchPlaceholder', { defaultValue: 'Search tools...' })} onChange={(e) => setSearch(e.target.value)} />
      {tags.length > 0 ? (
        <div className="flex flex-wrap gap-1.5" data-tag-chips="">
          {chip('All', tag === null, () => setTag(null))}
          {tags.map((name) => chip(name, tag === name, () => setTag((current) => (current === name ? null : name))))}
        </div>
      ) : null}
      {shown.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {tools.length === 0
            ? t('marketplace.noTools', { defaultValue: 'No tools available. Check your network connection.' })
            : t('marketplace.noResults', { defaultValue: 'No matching tools.' })}
        </p>
      ) : (
        shown.map((tool) => <MarketplaceToolCard key={tool.id} tool={tool} progress={cachedText(installing, tool.id)} operations={operations} />)
      )}
    </div>
  )
}
