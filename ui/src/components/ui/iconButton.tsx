import type { ButtonHTMLAttributes, ComponentPropsWithoutRef, ReactNode, Ref } from 'react'
import { mergeClassNames } from './mergeClassNames'
import { Tooltip, TooltipContent, TooltipTrigger } from './overlays'

// The look of an icon button in a bar (tab bar, sidebar header).
const barLook = 'flex size-7 cursor-pointer items-center justify-center rounded-md hover:bg-accent'

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'aria-label'> {
  // What the button does: its accessible name and, unless `tooltip` says more, its tooltip.
  label: string
  tooltip?: ReactNode
  side?: ComponentPropsWithoutRef<typeof TooltipContent>['side']
  // Leave out the bar look: `className` is the whole look.
  bare?: boolean
  ref?: Ref<HTMLButtonElement>
}

// A button that shows only an icon, named by its label, which its tooltip repeats. It takes a ref
// and passes other props on, so a menu or popover trigger can wrap it with `asChild`.
export function IconButton({ label, tooltip, side, bare = false, className, type = 'button', children, ...props }: IconButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button type={type} aria-label={label} className={bare ? className : mergeClassNames(barLook, className)} {...props}>
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side={side}>{tooltip ?? label}</TooltipContent>
    </Tooltip>
  )
}
