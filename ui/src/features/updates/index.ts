// Application updates: the updater's state, the About tab, the release notes and the sidebar's update entry.
export {
  updaterStore,
  createUpdaterStore,
  downloadPercent,
  formatBytes,
  isInstallableCandidate,
  type UpdaterSnapshot,
  type UpdaterStore,
  type UpdateSource,
  type UpdateChannel,
} from './updaterStore'
export { useUpdaterSnapshot } from './useUpdaterSnapshot'
export { AppInfoPanel, type AppInfoPanelProps } from './AppInfoPanel'
export { SoftwareUpdateSection } from './SoftwareUpdateSection'
export { SidebarUpdateButton } from './SidebarUpdateButton'
export { sidebarUpdateEntry, type SidebarUpdateEntry } from './sidebarUpdateEntry'
export { APP_VERSION } from './version'
export { ChangelogViewer } from './changelog/ChangelogViewer'
