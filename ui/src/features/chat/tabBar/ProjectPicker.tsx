import { CornerDownLeft, FolderOpen } from 'lucide-react'
import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { isDesktopShell, openDialog } from '../../../shell'
import { Dialog, DialogContent, DialogTitle, Input, mergeClassNames } from '../../../components/ui'
import { folderNameOf } from '../pathName'
import { pickerItems, wrapIndex } from './projectPickerRules'

interface Props {
  recentProjects: readonly unknown[]
  onSelect: (path: string) => void
  onCancel: () => void
}

export function ProjectPicker({ recentProjects, onSelect, onCancel }: Props) {
  const { t } = useTranslation()
  const [text, setText] = useState('')
  const [highlight, setHighlight] = useState(0)
  const input = useRef<HTMLInputElement>(null)
  const list = useRef<HTMLDivElement>(null)
  const items = useMemo(() => pickerItems(recentProjects, text), [recentProjects, text])
  const hasRecent = recentProjects.some((p) => typeof p === 'string' && p !== '')

  useEffect(() => {
    list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' })
  }, [highlight])

  const choose = (index: number) => {
    const item = items[index]
    if (item) onSelect(item.value)
  }

  const chooseFolder = async () => {
    if (!isDesktopShell()) {
      input.current?.focus()
      return
    }
    try {
      const picked = await openDialog({ directory: true, multiple: false })
      const path = Array.isArray(picked) ? picked[0] : picked
      if (typeof path === 'string' && path) onSelect(path)
    } catch {
      input.current?.focus()
    }
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent data-testid="project-picker" className="max-w-lg gap-2 p-3" onOpenAutoFocus={(e) => (e.preventDefault(), input.current?.focus())}>
        <DialogTitle className="sr-only">{t('assistants.projectPicker.recent')}</DialogTitle>
        {/* Room on the right for the dialog's close button. */}
        <div className="pr-8">
          <Input
            ref={input}
            value={text}
            placeholder={t('assistants.projectPicker.searchPlaceholder')}
            onChange={(e) => {
              setText(e.target.value)
              setHighlight(0)
            }}
            onKeyDown={(e) => {
              if (e.nativeEvent.isComposing || e.keyCode === 229) return
              if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault()
                setHighlight((h) => wrapIndex(h + (e.key === 'ArrowDown' ? 1 : -1), items.length))
              } else if (e.key === 'Enter') {
                e.preventDefault()
                choose(highlight)
              }
            }}
          />
        </div>
        <div ref={list} role="listbox" className="max-h-[50vh] overflow-y-auto">
          {items.map((item, index) => (
            <div
              key={`${item.type}:${item.value}`}
              role="option"
              data-index={index}
              aria-selected={index === highlight}
              onMouseEnter={() => setHighlight(index)}
              onClick={() => choose(index)}
              className={mergeClassNames('flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5', index === highlight && 'bg-accent')}
            >
              {item.type === 'path' ? (
                <>
                  <CornerDownLeft className="size-4 shrink-0 text-muted-foreground" />
                  <span className="text-sm">{t('assistants.projectPicker.openPath')}</span>
                  <span className="truncate text-sm text-muted-foreground">{item.value}</span>
                </>
              ) : (
                <div className="flex min-w-0 flex-col">
                  <span className="truncate text-sm font-semibold">{folderNameOf(item.value)}</span>
                  <span className="truncate text-xs text-muted-foreground">{item.value}</span>
                </div>
              )}
            </div>
          ))}
          {hasRecent && items.length === 0 ? <p className="px-2 py-3 text-sm text-muted-foreground">{t('assistants.projectPicker.noMatches')}</p> : null}
        </div>
        <button type="button" onClick={chooseFolder} className="flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-accent">
          <FolderOpen className="size-4" />
          {t('assistants.projectPicker.chooseDifferentFolder')}
        </button>
        <p className="px-2 text-xs text-muted-foreground">{t('assistants.projectPicker.hintKeys')}</p>
      </DialogContent>
    </Dialog>
  )
}
