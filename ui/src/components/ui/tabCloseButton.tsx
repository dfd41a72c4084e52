import { X } from 'lucide-react'
import { mergeClassNames } from './mergeClassNames'

// The close button of a tab in a tab strip: shown while the tab is under the pointer (the tab
// carries `group`), or while it has focus itself. `label` is its accessible name, translated.
export function TabCloseButton({ label, onClose, className }: { label: string; onClose: () => void; className?: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      className={mergeClassNames('invisible cursor-pointer rounded p-0.5 hover:bg-muted focus-visible:visible group-hover:visible', className)}
      onClick={(e) => {
        e.stopPropagation()
        onClose()
      }}
    >
      <X className="size-3" />
    </button>
  )
}
