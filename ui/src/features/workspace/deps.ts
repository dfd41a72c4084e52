// What the workspace area uses of the shared runtime, in one place.
export { bridge } from '../../core/protocol/bridge'
export { rpcChannels } from '../../core/protocol/channels'
export { localTransport, type TransportState } from '../../core/protocol/localTransport'
export { useTransportState } from '../../core/store/hooks'
export { BACKEND_SCOPED_RESET_EVENT } from '../../core/store/createAppStore'
export { browserStorage, readKey, writeKey } from '../../core/store/safeStorage'
export { i18n } from '../../core/i18n/i18n'
export { usePlatform } from '../../core/config/platform'
export { mergeClassNames } from '../../core/ui/mergeClassNames'
export { Button } from '../../core/ui/button'
export {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../core/ui/dialog'
export {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '../../core/ui/menus'
export { revealItemInDir } from '../../shell'
