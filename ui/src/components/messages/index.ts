export { MessageList, type MessageListProps } from './MessageList'
export { useFirstItemIndex, FIRST_ITEM_INDEX } from './useFirstItemIndex'
export { ChatMessageView, MessageSourceBadge } from './ChatMessageView'
export { MessageBlockView } from './MessageBlocks'
export { ToolCallGroup } from './ToolCallGroup'
export { ToolCallBlock } from './ToolCallBlock'
export { groupToolRuns, type ContentRun } from './toolRuns'
export { BOTTOM_ZONE_PX, useMessageListScroll, type MessageListScrollOptions } from './useMessageListScroll'
export { PermissionProvider, usePermissions, type PermissionContextValue } from './PermissionProvider'
export { PermissionRequestPanel } from './PermissionRequestPanel'
export { PermissionContentView } from './PermissionContentView'
export { PermissionButtons } from './PermissionButtons'
export {
  classifyPermission,
  selectFooterPermissions,
  parsePermissionContent,
  type ChatPermissionRequest,
  type ClassifiedPermission,
  type PermissionContentPart,
  type PermissionOption,
} from './permissionModel'
export { SessionInitErrorBanner, type SessionInitErrorBannerProps } from './SessionInitErrorBanner'
