import type { CreateSessionOperation, CreateTeamOperation } from '../tabs/chatTabsRules'
import { errorMessage } from '../../../lib/errorMessage'

export const RECONNECT_WAIT_MS = 5_000

export interface SessionCreateRequest {
  cwd: string
  agentType?: string
  personaId?: string
  clientCreateId?: string
}

export interface TransportWatch {
  getState(): string
  onStateChange(listener: (state: string) => void): () => void
}

const uuid = (): string => crypto.randomUUID()

export function newCreateSessionOperation(agentType: string, personaId?: string, randomId = uuid): CreateSessionOperation {
  const op: CreateSessionOperation = {
    type: 'create-session',
    operationId: randomId(),
    agentType,
    clientCreateId: randomId(),
    status: 'preparing',
  }
  if (personaId) op.personaId = personaId
  return op
}

export function newCreateTeamOperation(
  { leadAgentType, leadPersonaId, maxAgents }: { leadAgentType: string; leadPersonaId?: string | null; maxAgents: number },
  randomId = uuid,
): CreateTeamOperation {
  const op: CreateTeamOperation = { type: 'create-team', operationId: randomId(), leadAgentType, maxAgents, status: 'preparing' }
  if (leadPersonaId) op.leadPersonaId = leadPersonaId
  return op
}

// The Bridge's texts for a connection that dropped under a request, or was not there to send it.
export function isBridgeDisconnectError(error: unknown): boolean {
  const text = errorMessage(error)
  return text.includes('Bridge disconnected') || text.includes('Bridge not connected')
}

export function sessionCreateKey(request: SessionCreateRequest, clientCreateId: string): string {
  return JSON.stringify({
    cwd: request.cwd,
    agentType: request.agentType ?? null,
    personaId: request.personaId ?? null,
    clientCreateId,
  })
}

export function waitForConnection(transport: TransportWatch, limitMs = RECONNECT_WAIT_MS): Promise<boolean> {
  if (transport.getState() === 'connected') return Promise.resolve(true)
  return new Promise((resolve) => {
    const stop = transport.onStateChange((state) => {
      if (state !== 'connected') return
      clearTimeout(timer)
      stop()
      resolve(true)
    })
    const timer = setTimeout(() => {
      stop()
      resolve(false)
    }, limitMs)
  })
}

// One session.create per idempotency key at a time; a dropped connection gets one repeat with
// the very same parameters once it is back.
export function createSessionDeduper(deps: { create(params: Record<string, unknown>): Promise<unknown>; transport: TransportWatch; randomId?: () => string }) {
  const inFlight = new Map<string, Promise<unknown>>()
  return function createSessionDeduped(request: SessionCreateRequest, clientCreateId?: string): Promise<unknown> {
    const id = clientCreateId ?? request.clientCreateId ?? (deps.randomId ?? uuid)()
    const key = sessionCreateKey(request, id)
    const running = inFlight.get(key)
    if (running) return running
    const params: Record<string, unknown> = { cwd: request.cwd, agentType: request.agentType }
    if (request.personaId) params.personaId = request.personaId
    params.clientCreateId = id
    const attempt = (async () => {
      try {
        return await deps.create(params)
      } catch (error) {
        if (!isBridgeDisconnectError(error)) throw error
        if (!(await waitForConnection(deps.transport, RECONNECT_WAIT_MS))) throw error
        return deps.create(params)
      }
    })()
    inFlight.set(key, attempt)
    const settle = () => {
      if (inFlight.get(key) === attempt) inFlight.delete(key)
    }
    attempt.then(settle, settle)
    return attempt
  }
}
