// The relay used when no custom address is set; a build setting.
export const DEFAULT_RELAY_URL: string = (import.meta.env.VITE_KOVA_DEFAULT_RELAY_URL as string | undefined) || 'wss://relay.lumetra.app'

export const DEFAULT_WS_PORT = 19720

export type PairRoute = 'tailscale' | 'tunnel' | 'relay'

// The endpoint offered to a phone for a route, or null while the route cannot be offered.
export function pairingEndpoint(
  route: PairRoute,
  fields: { tailscaleHost: string; tunnelUrl: string; wsPort: unknown; relayOnline: boolean; pairingRelayUrl: string },
): string | null {
  if (route === 'tailscale') {
    if (!fields.tailscaleHost.trim()) return null
    const port = typeof fields.wsPort === 'number' ? fields.wsPort : DEFAULT_WS_PORT
    return `ws://${fields.tailscaleHost}:${port}/remote`
  }
  if (route === 'tunnel') {
    if (!fields.tunnelUrl.trim()) return null
    const host = fields.tunnelUrl.replace(/\/$/, '').replace(/^https?:\/\//, '')
    return `wss://${host}/remote`
  }
  return fields.relayOnline ? fields.pairingRelayUrl : null
}
