// Frames of the local protocol. Key order in the JSON text follows the declaration order below.
export interface RequestFrame {
  kind: 'request'
  id: string
  channel: string
  params?: unknown
}

export interface ResponseFrame {
  kind: 'response'
  id: string
  result?: unknown
  error?: unknown
}

export interface EventFrame {
  kind: 'event'
  channel: string
  data?: unknown
}

export interface PingFrame {
  kind: 'ping'
  id: string
}

export interface PongFrame {
  kind: 'pong'
  id: string
}

export type IncomingFrame = ResponseFrame | EventFrame | PongFrame | { kind?: unknown; [key: string]: unknown }

export interface ChannelDescriptor {
  readonly channel: string
}
