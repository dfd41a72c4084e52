import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'
import { useSkills } from '../../../store'
import { ConfirmBox } from '../ConfirmBox'
import { AnimatedCollapse } from './AnimatedCollapse'
import { cachedText, isSafeName, readSkills, type SkillInfo } from './assistantRecords'
import { ContentEditorForm } from './ContentEditorForm'
import { ItemRow, NewNameField, SubPageHeader } from './ListPageParts'

const NEW = '\u0000new'

export function SkillsEditor({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { skills: stored, skillContentMap, refreshSkills, getSkillContent, saveSkill, removeSkill } = useSkills()
  const skills = readSkills(stored)
  const [expanded, setExpanded] = useState<string | null>(null)
  const [deleting, setDeleting] = useState<SkillInfo | null>(null)
  const [newName, setNewName] = useState('')

  useEffect(() => refreshSkills(), [refreshSkills])

  const toggle = (dirName: string) => {
    if (expanded === dirName) return setExpanded(null)
    setExpanded(dirName)
    getSkillContent(dirName)
  }

  const confirmDelete = () => {
    const skill = deleting
    setDeleting(null)
    if (!skill) return
    if (expanded === skill.dirName) setExpanded(null)
    removeSkill(skill.dirName).catch(() => {})
  }

  const trimmedName = newName.trim()
  const nameProblem = trimmedName !== '' && !isSafeName(trimmedName) ? t('assistants.skills.nameInvalid') : null
  const editorProps = {
    label: t('assistants.skills.skillContent'),
    placeholder: t('assistants.skills.contentPlaceholder'),
    rows: 12,
    minHeight: 'min-h-[160px]',
  }

  return (
    <div className="space-y-4" data-skills-editor="">
      <SubPageHeader title={t('assistants.skills.title')} onBack={onBack} />
      <section className="space-y-2">
        <h4 className="text-sm font-medium">{t('assistants.skills.installed')}</h4>
        <p className="text-xs text-muted-foreground">{t('assistants.skills.description')}</p>
        <AnimatedCollapse open={expanded === NEW}>
          <div className="space-y-3 rounded-md border border-border p-3" data-new-skill="">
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
                setExpanded(null)
              }}
              onCancel={() => setExpanded(null)}
            />
          </div>
        </AnimatedCollapse>
        {skills.length === 0 && expanded !== NEW ? <p className="text-sm text-muted-foreground">{t('assistants.skills.emptyState')}</p> : null}
        {skills.map((skill) => (
          <div key={skill.dirName} className="space-y-2" data-skill-row={skill.dirName}>
            <ItemRow
              name={skill.name}
              badge={skill.builtin ? t('assistants.skills.builtIn') : null}
              detail={skill.description || t('assistants.skills.noDescription')}
              expanded={expanded === skill.dirName}
              viewOnly={skill.builtin === true}
              onOpen={() => toggle(skill.dirName)}
              onDelete={() => setDeleting(skill)}
            />
            <AnimatedCollapse open={expanded === skill.dirName}>
              <ContentEditorForm
                id={`skill-content-${skill.dirName}`}
                {...editorProps}
                cached={cachedText(skillContentMap, skill.dirName)}
                readOnly={skill.builtin === true}
                canSave
                saveLabel={skill.builtin ? null : t('assistants.skills.saveSkill')}
                onSave={async (text) => {
                  await saveSkill(skill.dirName, text)
                  setExpanded(null)
                }}
                onCancel={() => setExpanded(null)}
              />
            </AnimatedCollapse>
          </div>
        ))}
        {expanded === null ? (
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              setNewName('')
              setExpanded(NEW)
            }}
          >
            {t('assistants.skills.addNew')}
          </Button>
        ) : null}
      </section>
      <ConfirmBox
        question={deleting ? t('assistants.skills.confirmDelete', { name: deleting.dirName }) : null}
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
    </div>
  )
}
