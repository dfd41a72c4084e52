import { mergeClassNames } from './mergeClassNames'

const clampPercent = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0))

// A thin bar filled to `percent` of its width; a value out of 0-100 is clamped, one that is not a
// number shows empty. `className` sets the track (its height, its width), `fillClassName` the fill.
// Both default to the text colour of the surface (the fill whole, the track faint), so the filled
// share shows on a page, a card and a tooltip alike.
export function ProgressBar({ percent, className, fillClassName = 'bg-current' }: { percent: number; className?: string; fillClassName?: string }) {
  return (
    <div className={mergeClassNames('h-1 overflow-hidden rounded bg-current/20', className)}>
      <div className={mergeClassNames('h-full', fillClassName)} style={{ width: `${clampPercent(percent)}%` }} />
    </div>
  )
}
