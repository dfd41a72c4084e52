import { useSyncExternalStore } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore } from '../../store'

export interface PersonaRecord {
  id: string
  name: string
  avatar: string
  description: string
  enabledSkills: string[]
  [key: string]: unknown
}

const readList = () => appStore.getSnapshot().personas.list
const readContent = () => appStore.getSnapshot().personas.contentMap
const store = appStore.actions

const operations = {
  refreshPersonas(): void {
    bridge
      .invoke<unknown[]>(rpcChannels.personas.list)
      .then((list) => store.updatePersonas(Array.isArray(list) ? list : []))
      .catch((error: unknown) => console.error('Failed to refresh personas:', error))
  },
  getPersonaContent(id: string): void {
    bridge
      .invoke<{ id?: string; content?: string }>(rpcChannels.personas.get, { id })
      .then((r) => store.updatePersonaContent(String(r?.id ?? id), String(r?.content ?? '')))
      .catch((error: unknown) => console.error('Failed to get persona content:', error))
  },
  savePersona(id: string, content: string, persona?: PersonaRecord): void {
    const record = persona ?? { id, name: id, avatar: '', description: '', enabledSkills: [] }
    bridge
      .invoke<unknown[]>(rpcChannels.personas.save, { persona: record, content })
      .then((list) => store.updatePersonas(Array.isArray(list) ? list : []))
      .catch((error: unknown) => console.error('Failed to save persona:', error))
  },
  removePersona(id: string): void {
    bridge
      .invoke<unknown[]>(rpcChannels.personas.remove, { id })
      .then((list) => store.updatePersonas(Array.isArray(list) ? list : []))
      .catch((error: unknown) => console.error('Failed to remove persona:', error))
  },
}

// The persona list of the store and the requests that change it; the store update is the result.
export function usePersonas() {
  const personas = useSyncExternalStore(appStore.subscribe, readList, readList)
  const personaContentMap = useSyncExternalStore(appStore.subscribe, readContent, readContent)
  return { personas, personaContentMap, ...operations }
}
