// A socket to the local sidecar opened by the page's entry while the main page's modules still
// load, so that the connection is up by the time the start-up asks for it. Nothing here reads the
// socket: what it sees is kept, and the transport that takes it over gets those events, in order,
// once its own handlers are on. Kept small: it is part of the entry chunk.

export const SIDECAR_PORT = 19720

export function sidecarUrl(port: number = SIDECAR_PORT): string {
  return `ws://localhost:${port}`
}

// A socket nobody took by then (a page whose start-up never got that far) is closed.
export const UNCLAIMED_EARLY_SOCKET_MS = 10_000

const KEPT = ['open', 'message', 'error', 'close'] as const
const OPEN = 1

interface EarlySocket {
  url: string
  socket: WebSocket
  seen: Event[]
  stop: () => void
}

let early: EarlySocket | null = null

export function openEarlySocket(url: string = sidecarUrl(), create: (url: string) => WebSocket = (u) => new WebSocket(u)): void {
  if (early) return
  let socket: WebSocket
  try {
    socket = create(url)
  } catch {
    return // the transport opens its own when the start-up gets there
  }
  const seen: Event[] = []
  const keep = (event: Event) => {
    seen.push(event)
  }
  for (const type of KEPT) socket.addEventListener(type, keep)
  const timer = setTimeout(discardEarlySocket, UNCLAIMED_EARLY_SOCKET_MS)
  early = {
    url,
    socket,
    seen,
    stop: () => {
      clearTimeout(timer)
      for (const type of KEPT) socket.removeEventListener(type, keep)
    },
  }
}

export interface TakenSocket {
  socket: WebSocket
  // Hands the kept events (an open, then messages) to the socket's onopen and onmessage handlers
  // as they are then; call it once they are on.
  replay: () => void
}

// The early socket for `url`, once, while it is still opening or open; a failed one is closed.
export function takeEarlySocket(url: string): TakenSocket | null {
  const taken = early
  if (!taken || taken.url !== url) return null
  early = null
  taken.stop()
  const { socket, seen } = taken
  const failed = seen.some((e) => e.type === 'error' || e.type === 'close') || socket.readyState > OPEN
  if (failed) {
    closeQuietly(socket)
    return null
  }
  // Until replay() nothing can arrive: events come in tasks of their own, and the taker puts its
  // handlers on and replays in one go.
  const replay = () => {
    for (const event of seen) {
      if (event.type === 'open') socket.onopen?.call(socket, event)
      else socket.onmessage?.call(socket, event as MessageEvent)
    }
  }
  return { socket, replay }
}

export function discardEarlySocket(): void {
  const dropped = early
  if (!dropped) return
  early = null
  dropped.stop()
  closeQuietly(dropped.socket)
}

export function hasEarlySocket(): boolean {
  return early !== null
}

function closeQuietly(socket: WebSocket): void {
  try {
    socket.close()
  } catch {
    // a socket that failed to open cannot be closed either; nothing to do
  }
}
