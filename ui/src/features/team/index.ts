/**
 * Team channels: the channel screen and its parts.
 *
 * The main chat view shows `<ChannelView channelId title input setInput attachments
 * setAttachments agents />` instead of the chat when the active session's entry is a channel; it
 * holds the timeline composer's draft (one draft, whichever channel is shown). `agents` are the
 * enabled agents offered when adding a member ({id, name, shortLabel, color}).
 */
export { ChannelView, type ChannelViewProps } from './ChannelView'
export { ChannelColumn } from './ChannelColumn'
export { ChannelTimeline } from './ChannelTimeline'
export { ChannelMessageBubble } from './ChannelMessageBubble'
export { ChannelApprovals } from './ChannelApprovals'
export { MemberList, MemberRow } from './MemberList'
export { MemberColumn } from './MemberColumn'
export { TaskList } from './TaskList'
export { AddMemberDialog, type TeamAgentOption } from './AddMemberDialog'
export { useChannel } from './useChannel'
export { useChannelLayout } from './channelLayout'
export { useStickToBottom } from './useStickToBottom'
export { usePersonas, type PersonaRecord } from '../../store'
