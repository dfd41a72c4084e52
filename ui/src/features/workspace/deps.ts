// What the workspace area uses of the shared code, in one place.
export { bridge, rpcChannels } from '../../lib/protocol'
export { localTransport, type TransportState } from '../../lib/transport'
export { useTransportState, BACKEND_SCOPED_RESET_EVENT } from '../../store'
export { browserStorage, readKey, writeKey } from '../../store/safeStorage'
export { i18n } from '../../lib/i18n'
export { usePlatform } from '../../lib/platform'
export {
  mergeClassNames,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '../../components/ui'
export { ErrorBoundary } from '../../components/ErrorBoundary'
export { revealItemInDir } from '../../shell'
