import type { ReactNode } from 'react'
import { IconButton } from '../../../components/ui'

// An icon button of the sidebar's bars, named by its label.
export function sidebarIconButton(label: string, onClick: () => void, icon: ReactNode, side: 'right' | 'bottom' = 'bottom') {
  return (
    <IconButton label={label} onClick={onClick} side={side} className="size-8 shrink-0">
      {icon}
    </IconButton>
  )
}
