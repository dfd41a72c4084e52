import { mergeClassNames } from './mergeClassNames'

const clampPercent = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0))

// A thin bar filled to `percent` of its width; a value out of 0-100 is clamped, one that is not a
// number shows empty. `className` sets the track (its height, its width), `fillClassName` the fill.
export function ProgressBar({ percent, className, fillClassName = 'bg-primary' }: { percent: number; className?: string; fillClassName?: string }) {
  return (
    <div className={mergeClassNames('h-1 overflow-hidden rounded bg-muted', className)}>
      <div className={mergeClassNames('h-full', fillClassName)} style={{ width: `${clampPercent(percent)}%` }} />
    </div>
  )
}
