import { useTranslation } from 'react-i18next'
import { formatTimeUntil } from '../../../lib/text'
import { ProgressBar, Tooltip, TooltipContent, TooltipTrigger, mergeClassNames } from '../../../components/ui'
import { formatTokenCount, usageColour, usagePercent } from './controlRules'

interface Window_ {
  utilizationPct?: number
  resetAtEpochMs?: number
}

export interface QuotaSnapshot {
  backendId?: string
  planLabel?: string
  stale?: string
  fiveHour?: Window_
  sevenDay?: Window_
}

const STROKE = 2.5
const clampPct = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0))

function QuotaBar({ pct }: { pct: number }) {
  return <ProgressBar percent={pct} className="w-full" />
}

const backendName = (id: string) => (id === 'claude' ? 'Claude Code' : id === 'codex' ? 'Codex' : id)

export function UsageRing({ used, size, ringSize = 22, quota }: { used: number; size: number; ringSize?: number; quota?: QuotaSnapshot | null }) {
  const { t } = useTranslation()
  const safeUsed = Number.isFinite(used) ? used : 0
  const safeSize = Number.isFinite(size) ? size : 0
  const pct = usagePercent(safeUsed, safeSize)
  const ringPct = clampPct(pct)
  const radius = (ringSize - STROKE) / 2
  const circumference = 2 * Math.PI * radius
  const colour = usageColour(pct)
  const backend = quota?.backendId ? backendName(quota.backendId) : ''
  const row = (label: string, w: Window_ | undefined) => (
    <div className="flex flex-col gap-1">
      <div className="flex justify-between gap-3">
        <span>{label}</span>
        <span>{t('chat.usage.resetsIn', { pct: Math.round(w?.utilizationPct ?? 0), time: formatTimeUntil(w?.resetAtEpochMs as number) })}</span>
      </div>
      <QuotaBar pct={w?.utilizationPct ?? 0} />
    </div>
  )
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span data-testid="usage-ring" data-pct={pct.toFixed(1)} data-colour={colour} className="inline-flex shrink-0">
          <svg width={ringSize} height={ringSize} style={{ transform: 'rotate(-90deg)' }} aria-hidden>
            <circle cx={ringSize / 2} cy={ringSize / 2} r={radius} fill="none" strokeWidth={STROKE} className="stroke-muted-foreground/30" />
            <circle
              cx={ringSize / 2}
              cy={ringSize / 2}
              r={radius}
              fill="none"
              strokeWidth={STROKE}
              strokeLinecap="round"
              stroke={colour}
              strokeDasharray={circumference}
              strokeDashoffset={circumference * (1 - ringPct / 100)}
              style={{ transition: 'stroke-dashoffset 0.3s ease, stroke 0.3s ease' }}
            />
          </svg>
        </span>
      </TooltipTrigger>
      <TooltipContent side="top" className="min-w-[220px]">
        <div data-testid="usage-tooltip" className="flex flex-col gap-1.5 text-xs">
          <div className="font-medium">{t('chat.usage.context')}</div>
          <div className="flex justify-between gap-3">
            <span>{pct.toFixed(1)}%</span>
            <span>
              {formatTokenCount(safeUsed)} / {formatTokenCount(safeSize, true)}
            </span>
          </div>
          <QuotaBar pct={pct} />
          {quota ? (
            <div className={mergeClassNames('mt-1 flex flex-col gap-1.5 border-t border-border pt-1.5', quota.stale === 'unauthorized' && 'opacity-60')}>
              <div className="flex justify-between gap-3">
                <span className="font-medium">{t('chat.usage.plan')}</span>
                <span>{quota.planLabel ? `${backend} · ${quota.planLabel}` : backend}</span>
              </div>
              {row(t('chat.usage.fiveHour'), quota.fiveHour)}
              {row(t('chat.usage.weekly'), quota.sevenDay)}
              {quota.stale === 'unauthorized' ? <div>{t('chat.usage.tokenExpired')}</div> : null}
            </div>
          ) : null}
        </div>
      </TooltipContent>
    </Tooltip>
  )
}
