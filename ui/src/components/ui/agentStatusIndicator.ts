// How an agent's or the connection's status is shown: a small dot and a text key.
const table: Record<string, { dot: string; label: string }> = {
  connecting: { dot: 'bg-blue-500 animate-status-pulse', label: 'chat.status.connecting' },
  needs_setup: { dot: 'bg-amber-500', label: 'common.status.needs_setup' },
  idle: { dot: 'bg-blue-500 animate-status-pulse', label: 'chat.status.starting' },
  stopped: { dot: 'bg-muted-foreground', label: 'chat.status.starting' },
  ready: { dot: 'bg-green-500', label: 'chat.status.ready' },
  error: { dot: 'bg-red-500', label: 'chat.status.error' },
  installing: { dot: 'bg-blue-500 animate-status-pulse', label: 'chat.status.installing' },
}

const rowOf = (status: string) => (Object.prototype.hasOwnProperty.call(table, status) ? table[status] : table.connecting)

export function agentStatusDotClass(status: string): string {
  return rowOf(status).dot
}

export function agentStatusLabelKey(status: string): string {
  return rowOf(status).label
}
