import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../ui'
import type { SlashCommand } from './slashCommands'

interface Props {
  commands: SlashCommand[]
  activeIndex: number
  onHover: (index: number) => void
  onChoose: (index: number) => void
}

export function SlashCommandMenu({ commands, activeIndex, onHover, onChoose }: Props) {
  const { t } = useTranslation()
  const list = useRef<HTMLDivElement>(null)
  useEffect(() => {
    list.current?.querySelector(`[data-index="${activeIndex}"]`)?.scrollIntoView?.({ block: 'nearest' })
  }, [activeIndex])
  return (
    <div
      data-testid="slash-menu"
      className="absolute bottom-full left-0 right-0 z-menu mb-1 rounded-md border border-border bg-popover text-popover-foreground shadow-md"
    >
      <div className="flex justify-between px-3 py-1.5 text-xs text-muted-foreground">
        <span>{t('chat.slashMenu.title')}</span>
        <span>{t('chat.slashMenu.filterHint')}</span>
      </div>
      <div ref={list} role="listbox" data-state="open" className="max-h-48 overflow-y-auto pb-1">
        {commands.length === 0 ? <p className="px-3 py-2 text-sm text-muted-foreground">{t('chat.slashMenu.empty')}</p> : null}
        {commands.map((c, index) => (
          <div
            key={c.name}
            role="option"
            data-index={index}
            aria-selected={index === activeIndex}
            onMouseEnter={() => onHover(index)}
            onMouseDown={(e) => {
              e.preventDefault()
              onChoose(index)
            }}
            className={mergeClassNames('flex cursor-pointer items-center gap-2 px-3 py-1 text-sm', index === activeIndex && 'bg-accent')}
          >
            <span className="font-medium">/{c.name}</span>
            {c.hint ? <span className="rounded bg-muted px-1 text-[10px] text-muted-foreground">{c.hint}</span> : null}
            {c.description ? <span className="truncate text-muted-foreground">{c.description}</span> : null}
          </div>
        ))}
      </div>
    </div>
  )
}
