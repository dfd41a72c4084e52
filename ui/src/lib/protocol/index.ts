export { Bridge, bridge, REQUEST_TIMEOUT_MS, type SendFn, type EventHandler } from './bridge'
export { rpcChannels, defineRequest, defineEvent, isEventDescriptor, type RpcChannels } from './channels'
export type { ChannelDescriptor, RequestFrame, ResponseFrame, EventFrame, PingFrame, PongFrame } from './frames'
