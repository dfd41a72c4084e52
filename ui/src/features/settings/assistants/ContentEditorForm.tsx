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

// A whole-text editor: takes the cached text once, keeps what the user typed when a save fails.
export function ContentEditorForm(props: ContentEditorFormProps) {
  const { t } = useTranslation()
  const { id, label, placeholder, rows, minHeight, cached, initialText, readOnly, canSave, saveLabel, onSave, onCancel, extra } = props
  const [text, setText] = useState(initialText ?? cached ?? '')
  const [loaded, setLoaded] = useState((initialText ?? cached ?? '') !== '')
  const { saving, error, run } = useSaveAction()

  if (!loaded && cached !== undefined) {
    setLoaded(true)
    setText(cached)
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
            setLoaded(true)
            setText(e.target.value)
          }}
          className={mergeClassNames('font-mono text-xs', minHeight, readOnly && 'opacity-60')}
        />
      </SettingsField>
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
