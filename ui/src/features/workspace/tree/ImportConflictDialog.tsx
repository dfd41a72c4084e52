import { useTranslation } from 'react-i18next'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui'
import type { ImportFile } from './importFiles'

export interface ImportConflict {
  conflicts: string[]
  files: ImportFile[]
  targetDir: string
}

export function ImportConflictDialog({ conflict, onSkip, onOverwrite }: { conflict: ImportConflict | null; onSkip: () => void; onOverwrite: () => void }) {
  const { t } = useTranslation()
  const names = conflict?.conflicts ?? []
  return (
    <Dialog open={conflict !== null} onOpenChange={(open) => !open && onSkip()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('workspace.import.conflictTitle')}</DialogTitle>
          <DialogDescription>
            {names.length === 1 ? t('workspace.import.conflictSingle', { name: names[0] }) : t('workspace.import.conflictMultiple', { count: names.length })}
          </DialogDescription>
        </DialogHeader>
        {names.length > 1 && (
          <ul className="max-h-40 overflow-y-auto text-sm" data-testid="conflict-names">
            {names.map((name) => (
              <li key={name} className="truncate">
                {name}
              </li>
            ))}
          </ul>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onSkip}>
            {t('workspace.import.skip')}
          </Button>
          <Button onClick={onOverwrite}>{t('workspace.import.overwrite')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
