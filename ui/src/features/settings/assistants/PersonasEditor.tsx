import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePersonas, useSkills, type PersonaRecord } from '../../../store'
import { AnimatedCollapse } from './AnimatedCollapse'
import { cachedText, isSafeName, readPersonas, readSkills, type PersonaInfo, type SkillInfo } from './assistantRecords'
import { ContentEditorForm } from './ContentEditorForm'
import { ItemRow, ListPageFrame, NewNameField, useListPageState } from './ListPageParts'

function PersonaSkillPicker({
  skills,
  selected,
  disabled,
  onChange,
}: {
  skills: SkillInfo[]
  selected: string[]
  disabled: boolean
  onChange: (next: string[]) => void
}) {
  const { t } = useTranslation()
  return (
    <div className="space-below-1.5" data-skill-picker="">
      <div className="text-sm font-medium">{t('assistants.personas.skillsLabel')}</div>
      <p className="text-xs text-muted-foreground">{t('assistants.personas.skillsHelp')}</p>
      {skills.length === 0 ? (
        <p className="rounded-md border border-dashed border-border p-2 text-xs text-muted-foreground">{t('assistants.personas.skillsEmpty')}</p>
      ) : (
        <>
          <ul className="space-below-1">
            {skills.map((skill) => {
              const ticked = selected.includes(skill.dirName)
              return (
                <li key={skill.dirName}>
                  <label className="flex cursor-pointer items-start gap-2 text-sm">
                    <input
                      type="checkbox"
                      className="mt-0.5"
                      checked={ticked}
                      disabled={disabled}
                      onChange={() => onChange(ticked ? selected.filter((d) => d !== skill.dirName) : [...selected, skill.dirName])}
                    />
                    <span>
                      {skill.name}
                      {skill.builtin ? (
                        <span className="ml-1 rounded bg-muted px-1 text-xs text-muted-foreground">{t('assistants.personas.builtInSkill')}</span>
                      ) : null}
                      {skill.description ? <span className="block text-xs text-muted-foreground">{skill.description}</span> : null}
                    </span>
                  </label>
                </li>
              )
            })}
          </ul>
          {selected.length === 0 ? <p className="text-xs text-muted-foreground">{t('assistants.personas.skillsNoneSelected')}</p> : null}
        </>
      )}
    </div>
  )
}

// One persona's editor with its own skill selection; `onSave` gets the text and the selection.
function PersonaEditorForm(props: {
  id: string
  cached: string | undefined
  initialText?: string
  initialSkills: string[]
  readOnly: boolean
  canSave: boolean
  skills: SkillInfo[]
  onSave: (text: string, skills: string[]) => Promise<void>
  onCancel: () => void
}) {
  const { t } = useTranslation()
  const [selected, setSelected] = useState(props.initialSkills)
  return (
    <ContentEditorForm
      id={props.id}
      label={t('assistants.personas.personaContent')}
      placeholder={t('assistants.personas.contentPlaceholder')}
      rows={14}
      minHeight="min-h-[180px]"
      cached={props.cached}
      initialText={props.initialText}
      readOnly={props.readOnly}
      canSave={props.canSave}
      saveLabel={props.readOnly ? null : t('assistants.personas.savePersona')}
      onSave={(text) => props.onSave(text, selected)}
      onCancel={props.onCancel}
      extra={<PersonaSkillPicker skills={props.skills} selected={selected} disabled={props.readOnly} onChange={setSelected} />}
    />
  )
}

export function PersonasEditor({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { personas: stored, personaContentMap, refreshPersonas, getPersonaContent, savePersona, removePersona } = usePersonas()
  const { skills: storedSkills, refreshSkills } = useSkills()
  const personas = readPersonas(stored)
  const skills = readSkills(storedSkills)
  const list = useListPageState((persona: PersonaInfo) => persona.id, getPersonaContent, removePersona)
  const [newId, setNewId] = useState('')

  useEffect(() => {
    refreshPersonas()
    refreshSkills()
  }, [refreshPersonas, refreshSkills])

  // The record goes back as the backend sent it, with the id and the chosen skills set.
  const saveExisting = async (id: string, text: string, enabledSkills: string[]) => {
    const record = stored.find((p): p is PersonaRecord => !!p && typeof p === 'object' && (p as { id?: unknown }).id === id)
    if (!record) return
    await savePersona(id, text, { ...record, id, enabledSkills })
    list.close()
  }

  const trimmedId = newId.trim()
  const idProblem = trimmedId !== '' && !isSafeName(trimmedId) ? t('assistants.personas.idInvalid') : null

  return (
    <div data-personas-editor="">
      <ListPageFrame
        title={t('assistants.personas.title')}
        heading={t('assistants.personas.available')}
        description={t('assistants.personas.description')}
        emptyText={t('assistants.personas.emptyState')}
        addLabel={t('assistants.personas.addNew')}
        isEmpty={personas.length === 0}
        creating={list.creating}
        idle={list.idle}
        onBack={onBack}
        onAdd={() => {
          setNewId('')
          list.startNew()
        }}
        newForm={
          <div className="space-below-3 rounded-md border border-border p-3" data-new-persona="">
            <NewNameField
              id="new-persona-id"
              value={newId}
              placeholder={t('assistants.personas.idPlaceholder')}
              help={t('assistants.personas.idHelp')}
              invalid={idProblem}
              onChange={setNewId}
            />
            <PersonaEditorForm
              id="new-persona-content"
              cached={undefined}
              initialText={t('assistants.personas.defaultTemplate')}
              initialSkills={[]}
              readOnly={false}
              canSave={trimmedId !== '' && idProblem === null}
              skills={skills}
              onSave={async (text, enabledSkills) => {
                await savePersona(trimmedId, text, { id: trimmedId, name: trimmedId, avatar: '', description: '', enabledSkills })
                setNewId('')
                list.close()
              }}
              onCancel={list.close}
            />
          </div>
        }
        rows={personas.map((persona) => (
          <div key={persona.id} className="space-below-2" data-persona-row={persona.id}>
            <ItemRow
              name={persona.name}
              badge={persona.builtIn ? t('assistants.personas.builtIn') : null}
              detail={persona.description || persona.id}
              expanded={list.isOpen(persona.id)}
              viewOnly={persona.builtIn === true}
              onOpen={() => list.toggle(persona.id)}
              onDelete={() => list.askDelete(persona)}
            />
            <AnimatedCollapse open={list.isOpen(persona.id)}>
              <PersonaEditorForm
                id={`persona-content-${persona.id}`}
                cached={cachedText(personaContentMap, persona.id)}
                initialSkills={persona.enabledSkills ?? []}
                readOnly={persona.id.startsWith('_builtin/')}
                canSave
                skills={skills}
                onSave={(text, enabledSkills) => saveExisting(persona.id, text, enabledSkills)}
                onCancel={list.close}
              />
            </AnimatedCollapse>
          </div>
        ))}
        deleteQuestion={list.deleting ? t('assistants.personas.confirmDelete', { name: list.deleting.id }) : null}
        onConfirmDelete={list.confirmDelete}
        onCancelDelete={list.cancelDelete}
      />
    </div>
  )
}
