// Skills and personas: the store's lists and cached texts, and the requests that change them.
import { bridge, rpcChannels } from '../lib/protocol'
import { useStore } from '../lib/store'
import { appStore } from './appStore'
import type { AppState } from './storeTypes'

export interface PersonaRecord {
  id: string
  name: string
  avatar: string
  description: string
  enabledSkills: string[]
  [key: string]: unknown
}

const actions = appStore.actions

// The answer replaces the list; a failure is logged and passed on, so a form can keep its text.
// `saved` runs only after a successful answer.
async function replaceList(request: Promise<unknown>, update: (list: unknown[]) => void, failure: string, saved?: () => void): Promise<void> {
  try {
    const list = await request
    update(Array.isArray(list) ? list : [])
    saved?.()
  } catch (error) {
    console.error(failure, error)
    throw error
  }
}

function fetchText(
  request: Promise<{ id?: unknown; name?: unknown; content?: unknown } | null>,
  key: 'id' | 'name',
  fallback: string,
  update: (key: string, text: string) => void,
  failure: string,
) {
  request
    .then((r) => update(typeof r?.[key] === 'string' ? r[key] : fallback, typeof r?.content === 'string' ? r.content : ''))
    .catch((error: unknown) => console.error(failure, error))
}

const ch = rpcChannels
const updateSkills = (list: unknown[]) => actions.updateSkills(list)
const updatePersonas = (list: unknown[]) => actions.updatePersonas(list)

const skillOperations = {
  refreshSkills(): void {
    replaceList(bridge.invoke(ch.skills.list), updateSkills, 'Failed to refresh skills:').catch(() => {})
  },
  getSkillContent(dirName: string): void {
    fetchText(bridge.invoke(ch.skills.get, { name: dirName }), 'name', dirName, actions.updateSkillContent, 'Failed to get skill content:')
  },
  // The cached text becomes what was saved, so the next edit starts from it and not from the old file.
  saveSkill: (dirName: string, content: string): Promise<void> =>
    replaceList(bridge.invoke(ch.skills.save, { name: dirName, content }), updateSkills, 'Failed to save skill:', () =>
      actions.updateSkillContent(dirName, content),
    ),
  removeSkill: (dirName: string): Promise<void> => replaceList(bridge.invoke(ch.skills.remove, { name: dirName }), updateSkills, 'Failed to remove skill:'),
}

const personaOperations = {
  refreshPersonas(): void {
    replaceList(bridge.invoke(ch.personas.list), updatePersonas, 'Failed to refresh personas:').catch(() => {})
  },
  getPersonaContent(id: string): void {
    fetchText(bridge.invoke(ch.personas.get, { id }), 'id', id, actions.updatePersonaContent, 'Failed to get persona content:')
  },
  savePersona(id: string, content: string, persona?: PersonaRecord): Promise<void> {
    const record = persona ?? { id, name: id, avatar: '', description: '', enabledSkills: [] }
    return replaceList(bridge.invoke(ch.personas.save, { persona: record, content }), updatePersonas, 'Failed to save persona:', () =>
      actions.updatePersonaContent(id, content),
    )
  },
  removePersona: (id: string): Promise<void> => replaceList(bridge.invoke(ch.personas.remove, { id }), updatePersonas, 'Failed to remove persona:'),
}

const readSkills = (s: AppState) => s.skills
const readPersonas = (s: AppState) => s.personas

export function useSkills() {
  const { list, contentMap } = useStore(appStore, readSkills)
  return { skills: list, skillContentMap: contentMap, ...skillOperations }
}

export function usePersonas() {
  const { list, contentMap } = useStore(appStore, readPersonas)
  return { personas: list, personaContentMap: contentMap, ...personaOperations }
}
