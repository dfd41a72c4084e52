// Unhooks a socket's handlers first, so none of its late events reaches us, then closes it.
export function unhookAndClose(ws: WebSocket): void {
  ws.onopen = null
  ws.onmessage = null
  ws.onclose = null
  ws.onerror = null
  try {
    ws.close()
  } catch {
    // a socket that already failed
  }
}
