import { bridge, rpcChannels } from '../../../lib/protocol'
import { useStore } from '../../../lib/store'
import { localTransport } from '../../../lib/transport'
import { settingsDialogStore } from '../../../store'
import { appStore, requestRecentProjects } from '../../../store'
import { chatTabsStore } from '../tabs/chatTabsStore'
import { createSessionDeduper } from './createSessionDeduped'
import { createSessionCreation } from './sessionCreation'

export const createSessionDeduped = createSessionDeduper({
  create: (params) => bridge.invoke(rpcChannels.session.create, params),
  transport: localTransport,
})

// The main view's creation state lives for the page, like the stores it drives.
export const sessionCreation = createSessionCreation({
  tabs: chatTabsStore,
  getConfig: () => appStore.getState().config,
  getPersonas: () => appStore.getState().personas.list,
  openAgentSettings: () => settingsDialogStore.open('agents'),
  setActiveSession: (id) => appStore.actions.setActiveSession(id),
  createSessionDeduped,
  createChannel: (params) => bridge.invoke(rpcChannels.team.createChannel, params),
  requestRecentProjects,
})

export function useSessionCreationState() {
  return useStore(sessionCreation)
}
