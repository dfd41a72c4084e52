import { ChevronDown, ChevronRight } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard } from '../../../components/settings'
import { Markdown } from '../../../components/markdown'
import { releaseNoteText, type ReleaseNote } from './releaseNotes'
import { releaseNotes as bundledNotes } from './releaseNotesBundle'

export function ChangelogViewer({ notes = bundledNotes }: { notes?: ReleaseNote[] }) {
  const { t, i18n } = useTranslation()
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set())
  if (notes.length === 0) return null

  const toggle = (version: string) =>
    setOpen((current) => {
      const next = new Set(current)
      if (!next.delete(version)) next.add(version)
      return next
    })

  return (
    <SettingsCard title={t('settings.about.changelog')}>
      <div data-changelog="" className="space-below-1">
        {notes.map((note) => {
          const expanded = open.has(note.version)
          const text = releaseNoteText(note, i18n.language)
          const Chevron = expanded ? ChevronDown : ChevronRight
          return (
            <div key={note.version} data-release={note.version}>
              <button
                type="button"
                aria-expanded={expanded}
                onClick={() => toggle(note.version)}
                className="flex w-full cursor-pointer items-center gap-1.5 rounded-md px-1 py-1 text-left text-sm font-medium hover:bg-accent"
              >
                <Chevron className="h-4 w-4 shrink-0" />v{note.version}
              </button>
              {expanded && text ? (
                <div className="pl-6 text-sm" data-release-text="">
                  <Markdown>{text}</Markdown>
                </div>
              ) : null}
            </div>
          )
        })}
      </div>
    </SettingsCard>
  )
}
