import type { ReactNode } from 'react'
import { PreviewProvider } from './preview/PreviewProvider'
import { SelectionOpenPopover } from './selection/SelectionOpenPopover'
import { WorkspaceProvider } from './tree/WorkspaceProvider'

// The workspace of one folder around a window's content: its tree and preview state, and the
// popover that opens a selected path.
export function WorkspaceScope({ cwd, children }: { cwd: string | null; children?: ReactNode }) {
  return (
    <WorkspaceProvider cwd={cwd}>
      <PreviewProvider cwd={cwd}>
        <SelectionOpenPopover />
        {children}
      </PreviewProvider>
    </WorkspaceProvider>
  )
}
