import { useTranslation } from 'react-i18next'
import { usePlatform } from '../../../lib/platform'
import { revealLabelKey } from '../revealLabel'
import { ContextMenuItem, ContextMenuSeparator } from '../../../components/ui'
import type { WorkspaceEntry } from './workspaceState'

/** The items of a tree row's context menu. */
export function TreeEntryContextMenu({
  entry,
  onCopyPath,
  onRevealInFinder,
  isMac,
}: {
  entry: WorkspaceEntry
  onCopyPath?: (entry: WorkspaceEntry, absolute: boolean) => void
  onRevealInFinder?: (entry: WorkspaceEntry) => void
  isMac: boolean
}) {
  const { t } = useTranslation()
  const { isLinux } = usePlatform()
  return (
    <>
      {onCopyPath && (
        <>
          <ContextMenuItem onSelect={() => onCopyPath(entry, true)}>{t('workspace.contextMenu.copyAbsolutePath')}</ContextMenuItem>
          <ContextMenuItem onSelect={() => onCopyPath(entry, false)}>{t('workspace.contextMenu.copyRelativePath')}</ContextMenuItem>
        </>
      )}
      {onCopyPath && onRevealInFinder && <ContextMenuSeparator />}
      {onRevealInFinder && <ContextMenuItem onSelect={() => onRevealInFinder(entry)}>{t(revealLabelKey(isMac, isLinux))}</ContextMenuItem>}
    </>
  )
}
