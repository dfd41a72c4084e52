import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { usePlatform } from '../../../lib/platform'
import { revealLabelKey } from '../revealLabel'
import { relativePathWithin } from '../../../lib/paths'
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from '../../../components/ui'
import { revealItemInDir } from '../../../shell'
import type { PreviewTab } from './previewState'

export function copyText(text: string): void {
  navigator.clipboard?.writeText(text).catch((error) => console.error('Failed to copy path:', error))
}

export function revealInFolder(path: string): void {
  revealItemInDir([path]).catch((error) => console.error('Failed to reveal in finder:', error))
}

export function PreviewTabContextMenu({ tab, cwd, isMac, children }: { tab: PreviewTab; cwd: string | null; isMac: boolean; children: ReactNode }) {
  const { t } = useTranslation()
  const { isLinux } = usePlatform()
  const path = tab.path
  if (!path) return <>{children}</>
  const relative = cwd ? relativePathWithin(path, cwd) : null
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem onSelect={() => copyText(path)}>{t('workspace.contextMenu.copyAbsolutePath')}</ContextMenuItem>
        {relative && <ContextMenuItem onSelect={() => copyText(relative)}>{t('workspace.contextMenu.copyRelativePath')}</ContextMenuItem>}
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => revealInFolder(path)}>{t(revealLabelKey(isMac, isLinux))}</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  )
}
