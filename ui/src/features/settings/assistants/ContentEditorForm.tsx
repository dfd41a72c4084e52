import { useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsField } from '../../../components/settings'
import { Button, Textarea, mergeClassNames } from '../../../components/ui'
import { SaveError } from '../SaveError'
import { useSaveAction } from '../useSaveAction'

export interface ContentEditorFormProps {
  id: string
  label: string
  placeholder: string
  rows: number
  minHeight: string
  // The cached text; `undefined` while it has not arrived.
  cached: string | undefined
  initialText?: string
  readOnly: boolean
  canSave: boolean
  saveLabel: string | null
  onSave: (text: string) => Promise<void>
  onCancel: () => void
  // Shown between the text and the buttons (the persona's skill picker).
  extra?: ReactNode
}

// A whole-text editor: follows the file's text (cached, then as fetched on opening) until the user
// types; a newer text after that is offered, not forced. Keeps what was typed when a save fails.
export function ContentEditorForm(props: ContentEditorFormProps) {
  const { t } = useTranslation()
  const { id, label, placeholder, rows, minHeight, cached, initialText, readOnly, canSave, saveLabel, onSave, onCancel, extra } = props
  const [text, setText] = useState(initialText ?? cached ?? '')
  const [typed, setTyped] = useState(false)
  const [seen, setSeen] = useState(cached)
  // The file's newer text, when it arrived after the user typed and differs from what they have.
  const [newer, setNewer] = useState<string | null>(null)
  const { saving, error, run } = useSaveAction()

  if (cached !== seen) {
    setSeen(cached)
    // A new item's form starts from its template and has no file to follow.
    if (cached !== undefined && initialText === undefined) {
      if (!typed) setText(cached)
      else setNewer(cached === text ? null : cached)
    }
  }

  const save = () => run(() => onSave(text))

  return (
    <div className="space-below-3 rounded-md border border-border bg-muted/30 p-3" data-content-editor="">
      <SettingsField id={id} label={label}>
        <Textarea
          id={id}
          rows={rows}
          value={text}
          readOnly={readOnly}
          placeholder={placeholder}
          onChange={(e) => {
            setTyped(true)
            setText(e.target.value)
          }}
          className={mergeClassNames('font-mono text-xs', minHeight, readOnly && 'opacity-60')}
        />
      </SettingsField>
      {newer !== null ? (
        <div
          role="status"
          className="flex flex-wrap items-center gap-2 rounded-md border border-amber-500/50 bg-amber-500/10 p-2 text-xs"
          data-content-changed=""
        >
          <span className="flex-1">{t('assistants.fileChanged.message')}</span>
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              setText(newer)
              setTyped(false)
              setNewer(null)
            }}
          >
            {t('assistants.fileChanged.useNew')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => setNewer(null)}>
            {t('assistants.fileChanged.keepMine')}
          </Button>
        </div>
      ) : null}
      {extra}
      <SaveError error={error} />
      <div className="flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        {saveLabel !== null ? (
          <Button size="sm" disabled={!canSave || saving || text.trim() === ''} onClick={() => void save()}>
            {saveLabel}
          </Button>
        ) : null}
      </div>
    </div>
  )
}
