import { useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { BackButton } from '../../../components/settings'
import { Button, Input, mergeClassNames } from '../../../components/ui'
import { ConfirmBox } from '../ConfirmBox'
import { AnimatedCollapse } from './AnimatedCollapse'

const NEW = '\u0000new'

// Which item of a list page is open (or the new-item form), and which one waits for its delete
// question. Opening an item loads its text; a confirmed delete closes it first.
export function useListPageState<T>(keyOf: (item: T) => string, load: (key: string) => void, remove: (key: string) => Promise<unknown>) {
  const [expanded, setExpanded] = useState<string | null>(null)
  const [deleting, setDeleting] = useState<T | null>(null)
  const toggle = (key: string) => {
    if (expanded === key) return setExpanded(null)
    setExpanded(key)
    load(key)
  }
  const confirmDelete = () => {
    const item = deleting
    setDeleting(null)
    if (!item) return
    if (expanded === keyOf(item)) setExpanded(null)
    remove(keyOf(item)).catch(() => {})
  }
  return {
    isOpen: (key: string) => expanded === key,
    creating: expanded === NEW,
    idle: expanded === null,
    startNew: () => setExpanded(NEW),
    close: () => setExpanded(null),
    toggle,
    deleting,
    askDelete: setDeleting,
    cancelDelete: () => setDeleting(null),
    confirmDelete,
  }
}

export function SubPageHeader({ title, onBack, trailing }: { title: string; onBack: () => void; trailing?: ReactNode }) {
  return (
    <header className="flex items-center gap-2">
      <BackButton onClick={onBack} />
      <h3 className="flex-1 text-base font-semibold">{title}</h3>
      {trailing}
    </header>
  )
}

export interface ItemRowProps {
  name: string
  badge: string | null
  detail: string
  expanded: boolean
  viewOnly: boolean
  onOpen: () => void
  onDelete: () => void
}

// One skill or persona: its name and text, and View, or Edit and Delete.
export function ItemRow({ name, badge, detail, expanded, viewOnly, onOpen, onDelete }: ItemRowProps) {
  const { t } = useTranslation()
  return (
    <div className={mergeClassNames('flex items-center justify-between gap-3 rounded-md border border-border px-3 py-2', expanded && 'bg-accent')}>
      <div className="min-w-0">
        <div className="flex items-center gap-2 text-sm font-medium">
          <span className="truncate">{name}</span>
          {badge ? <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">{badge}</span> : null}
        </div>
        <p className="truncate text-xs text-muted-foreground">{detail}</p>
      </div>
      <div className="flex shrink-0 gap-1">
        {viewOnly ? (
          <Button variant="ghost" size="sm" onClick={onOpen}>
            {t('assistants.view')}
          </Button>
        ) : (
          <>
            <Button variant="ghost" size="sm" onClick={onOpen}>
              {t('common.edit')}
            </Button>
            <Button variant="ghost" size="sm" className="text-destructive" onClick={onDelete}>
              {t('common.delete')}
            </Button>
          </>
        )}
      </div>
    </div>
  )
}

// The name field above a new item's editor; an unsafe name shows why Save stays off.
export function NewNameField(props: { id: string; value: string; placeholder: string; help: string; invalid: string | null; onChange: (v: string) => void }) {
  const { id, value, placeholder, help, invalid, onChange } = props
  return (
    <div className="space-below-1.5">
      <Input
        id={id}
        autoFocus
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        aria-invalid={invalid !== null}
        onChange={(e) => onChange(e.target.value)}
      />
      <p className={mergeClassNames('text-xs', invalid ? 'text-destructive' : 'text-muted-foreground')}>{invalid ?? help}</p>
    </div>
  )
}

export interface ListPageFrameProps {
  title: string
  heading: string
  description: string
  emptyText: string
  addLabel: string
  isEmpty: boolean
  creating: boolean
  // Nothing is expanded: only then may a new item be started.
  idle: boolean
  onBack: () => void
  onAdd: () => void
  newForm: ReactNode
  rows: ReactNode
  deleteQuestion: string | null
  onConfirmDelete: () => void
  onCancelDelete: () => void
}

// The frame of the personas and skills pages: the new-item form, the rows, the add button and the
// question before a delete.
export function ListPageFrame(props: ListPageFrameProps) {
  return (
    <div className="space-below-4">
      <SubPageHeader title={props.title} onBack={props.onBack} />
      <section className="space-below-2">
        <h4 className="text-sm font-medium">{props.heading}</h4>
        <p className="text-xs text-muted-foreground">{props.description}</p>
        <AnimatedCollapse open={props.creating}>{props.newForm}</AnimatedCollapse>
        {props.isEmpty && !props.creating ? <p className="text-sm text-muted-foreground">{props.emptyText}</p> : null}
        {props.rows}
        {props.idle ? (
          <Button variant="outline" size="sm" onClick={props.onAdd}>
            {props.addLabel}
          </Button>
        ) : null}
      </section>
      <ConfirmBox question={props.deleteQuestion} onConfirm={props.onConfirmDelete} onCancel={props.onCancelDelete} />
    </div>
  )
}
