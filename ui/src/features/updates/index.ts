// Application updates: the updater's state and the about tab.
export { updaterStore, downloadUpdate, installAndRestart, type UpdateState, type UpdateSource } from './updaterStore'
export { AboutSettingsTab } from './tabs'
