import { Plus } from 'lucide-react'
import { memo } from 'react'
import { IconButton } from '../../../components/ui'
import { rowMarkup, type RowProps, type RowTexts } from './SidebarSessionRow'
import type { TimeAgo } from './sidebarRules'

export interface ListTexts {
  row: RowTexts
  otherGroup: string
  newChat: string
  showLess: string
  showMore: (count: number) => string
  age: (key: TimeAgo['key'], count: number) => string
}

interface MoreProps {
  cwd: string
  hidden: number
  expanded: boolean
  texts: ListTexts
}

export interface HeaderProps {
  cwd: string
  name: string
  count: number
  folded: boolean
  // Under the pointer or focused: the plus button shows only then, so it is made only then.
  pointed: boolean
  newChatLabel: string
  onCreate: (cwd: string) => void
}

// A header's chevron and folder: one element with both shapes as masks (see sidebar.css).
const FOLDED = <span aria-hidden className="kova-folder-icons kova-folder-icons-folded" />
const OPEN = <span aria-hidden className="kova-folder-icons kova-folder-icons-open" />
const PLUS = <Plus className="size-3.5" />

export const HEADER_SELECTOR = '[data-testid=sidebar-group] > [role=button]'

// A header's elements, in the places of a row's (see `rowMarkup`). Clicks and keys are handled by
// the list.
function headerMarkup({ cwd, name, count, folded, pointed, newChatLabel, onCreate }: HeaderProps) {
  return (
    <div data-testid="sidebar-group" data-cwd={cwd} className="pt-1">
      <div
        role="button"
        tabIndex={0}
        className="group flex h-7 cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50"
      >
        {folded ? FOLDED : OPEN}
        <span className="min-w-0 flex-1 truncate font-medium" data-tooltip={cwd || undefined}>
          {name}
        </span>
        <span data-testid="group-count" className="group-hover:hidden">
          {count}
        </span>
        {cwd && pointed ? <FolderNewChat cwd={cwd} label={newChatLabel} onCreate={onCreate} /> : null}
      </div>
    </div>
  )
}

const FolderNewChat = memo(function FolderNewChat({ cwd, label, onCreate }: { cwd: string; label: string; onCreate: (cwd: string) => void }) {
  return (
    <span className="hidden group-hover:block">
      <IconButton
        label={label}
        bare
        onClick={(e) => {
          e.stopPropagation()
          onCreate(cwd)
        }}
        className="cursor-pointer rounded p-0.5 hover:bg-muted"
      >
        {PLUS}
      </IconButton>
    </span>
  )
})

export const MORE_SELECTOR = '[data-more]'
// Stand in the places of a row's mark and age tag; empty, they take no room.
const NO_MARK = <span aria-hidden />

// A show-more button's elements, in the places of a row's, so a filter that turns its place into a
// row (or back) rewrites texts and attributes. Clicks and keys are handled by the list.
function moreMarkup({ cwd, hidden, expanded, texts }: MoreProps) {
  return (
    <div data-cwd={cwd}>
      <div
        role="button"
        tabIndex={0}
        data-more=""
        className="flex h-6 w-full cursor-pointer items-center rounded-md px-2 text-left text-xs text-muted-foreground hover:bg-accent/50"
      >
        {NO_MARK}
        <span>{expanded ? texts.showLess : texts.showMore(hidden)}</span>
        {NO_MARK}
      </div>
    </div>
  )
}

type EntryProps = ({ kind: 'header' } & HeaderProps) | ({ kind: 'row' } & RowProps) | ({ kind: 'more' } & MoreProps)

// One place in the list: a folder header, a session row or a show-more button. Plain values only,
// so an entry whose texts stay the same is not drawn again; one component for every kind, so an
// entry that turns from a header into a row (or back) keeps its elements.
export const ListEntry = memo(function ListEntry(props: EntryProps) {
  if (props.kind === 'header') return headerMarkup(props)
  if (props.kind === 'row') return rowMarkup(props)
  return moreMarkup(props)
})
