import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useSkills } from '../../../store'
import { AnimatedCollapse } from './AnimatedCollapse'
import { cachedText, isSafeName, readSkills, type SkillInfo } from './assistantRecords'
import { ContentEditorForm } from './ContentEditorForm'
import { ItemRow, ListPageFrame, NewNameField, useListPageState } from './ListPageParts'

export function SkillsEditor({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { skills: stored, skillContentMap, refreshSkills, getSkillContent, saveSkill, removeSkill } = useSkills()
  const skills = readSkills(stored)
  const list = useListPageState((skill: SkillInfo) => skill.dirName, getSkillContent, removeSkill)
  const [newName, setNewName] = useState('')

  useEffect(() => refreshSkills(), [refreshSkills])

  const trimmedName = newName.trim()
  const nameProblem = trimmedName !== '' && !isSafeName(trimmedName) ? t('assistants.skills.nameInvalid') : null
  const editorProps = {
    label: t('assistants.skills.skillContent'),
    placeholder: t('assistants.skills.contentPlaceholder'),
    rows: 12,
    minHeight: 'min-h-[160px]',
  }

  return (
    <div data-skills-editor="">
      <ListPageFrame
        title={t('assistants.skills.title')}
        heading={t('assistants.skills.installed')}
        description={t('assistants.skills.description')}
        emptyText={t('assistants.skills.emptyState')}
        addLabel={t('assistants.skills.addNew')}
        isEmpty={skills.length === 0}
        creating={list.creating}
        idle={list.idle}
        onBack={onBack}
        onAdd={() => {
          setNewName('')
          list.startNew()
        }}
        newForm={
          <div className="space-below-3 rounded-md border border-border p-3" data-new-skill="">
            <NewNameField
              id="new-skill-name"
              value={newName}
              placeholder={t('assistants.skills.namePlaceholder')}
              help={t('assistants.skills.nameHelp')}
              invalid={nameProblem}
              onChange={setNewName}
            />
            <ContentEditorForm
              id="new-skill-content"
              {...editorProps}
              cached={undefined}
              initialText={t('assistants.skills.defaultTemplate')}
              readOnly={false}
              canSave={trimmedName !== '' && nameProblem === null}
              saveLabel={t('assistants.skills.saveSkill')}
              onSave={async (text) => {
                await saveSkill(trimmedName, text)
                setNewName('')
                list.close()
              }}
              onCancel={list.close}
            />
          </div>
        }
        rows={skills.map((skill) => (
          <div key={skill.dirName} className="space-below-2" data-skill-row={skill.dirName}>
            <ItemRow
              name={skill.name}
              badge={skill.builtin ? t('assistants.skills.builtIn') : null}
              detail={skill.description || t('assistants.skills.noDescription')}
              expanded={list.isOpen(skill.dirName)}
              viewOnly={skill.builtin === true}
              onOpen={() => list.toggle(skill.dirName)}
              onDelete={() => list.askDelete(skill)}
            />
            <AnimatedCollapse open={list.isOpen(skill.dirName)}>
              <ContentEditorForm
                id={`skill-content-${skill.dirName}`}
                {...editorProps}
                cached={cachedText(skillContentMap, skill.dirName)}
                readOnly={skill.builtin === true}
                canSave
                saveLabel={skill.builtin ? null : t('assistants.skills.saveSkill')}
                onSave={async (text) => {
                  await saveSkill(skill.dirName, text)
                  list.close()
                }}
                onCancel={list.close}
              />
            </AnimatedCollapse>
          </div>
        ))}
        deleteQuestion={list.deleting ? t('assistants.skills.confirmDelete', { name: list.deleting.dirName }) : null}
        onConfirmDelete={list.confirmDelete}
        onCancelDelete={list.cancelDelete}
      />
    </div>
  )
}
