import { useMemo, useState, type KeyboardEvent } from 'react'
import { filterCommands, slashQuery, stepIndex, type SlashCommand } from './slashCommands'

export function useSlashCommandMenu({ input, commands, onSelect }: { input: string; commands: SlashCommand[]; onSelect: (c: SlashCommand) => void }) {
  const query = slashQuery(input)
  const [menu, setMenu] = useState({ query, activeIndex: 0, dismissed: false })
  // A new query starts the menu afresh.
  let state = menu
  if (menu.query !== query) {
    state = { query, activeIndex: 0, dismissed: false }
    setMenu(state)
  }
  const filteredCommands = useMemo(() => (query === null ? [] : filterCommands(commands, query)), [commands, query])
  const isOpen = query !== null && !state.dismissed && commands.length > 0
  const setActiveIndex = (activeIndex: number) => setMenu((m) => ({ ...m, activeIndex }))
  const setDismissed = (dismissed: boolean) => setMenu((m) => ({ ...m, dismissed }))
  const onSelectByIndex = (index: number) => {
    const command = filteredCommands[index]
    if (command) onSelect(command)
  }
  const handleKeyDown = (e: KeyboardEvent): boolean => {
    if (!isOpen) return false
    const count = filteredCommands.length
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') setActiveIndex(stepIndex(state.activeIndex, e.key === 'ArrowUp' ? -1 : 1, count))
    else if (e.key === 'Enter') onSelectByIndex(state.activeIndex)
    else if (e.key === 'Escape') setDismissed(true)
    else return false
    e.preventDefault()
    return true
  }
  return { isOpen, filteredCommands, activeIndex: state.activeIndex, setActiveIndex, onSelectByIndex, setDismissed, handleKeyDown }
}
