import type { ReactNode } from 'react'
import { Button } from './button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from './dialog'

export interface ConfirmDialogProps {
  open: boolean
  title: ReactNode
  // Without one the title is the whole question; screen readers still get it as the description.
  description?: ReactNode
  cancelLabel: ReactNode
  confirmLabel: ReactNode
  onConfirm: () => void
  onCancel: () => void
  // Only the two buttons answer: no close button, and a click outside does nothing.
  requireAnswer?: boolean
  // Where focus goes once it closes (the kit's default: back to what opened it).
  onCloseAutoFocus?: (event: Event) => void
}

// The one question asked before a destructive step.
export function ConfirmDialog({
  open,
  title,
  description,
  cancelLabel,
  confirmLabel,
  onConfirm,
  onCancel,
  requireAnswer = false,
  onCloseAutoFocus,
}: ConfirmDialogProps) {
  const blockOutside = requireAnswer ? (e: Event) => e.preventDefault() : undefined
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <DialogContent
        className={requireAnswer ? 'max-w-sm [&>button:last-child]:hidden' : 'max-w-sm'}
        onPointerDownOutside={blockOutside}
        onInteractOutside={blockOutside}
        onCloseAutoFocus={onCloseAutoFocus}
      >
        <DialogHeader>
          <DialogTitle className={description === undefined ? 'text-base' : undefined}>{title}</DialogTitle>
          <DialogDescription className={description === undefined ? 'sr-only' : undefined}>{description ?? title}</DialogDescription>
        </DialogHeader>
        <DialogFooter className="gap-2">
          <Button variant="outline" onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button variant="destructive" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
