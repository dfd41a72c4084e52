import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, useAppStore } from '../../../store'
import type { PairingInfo } from '../pairing/pairingInfo'

export interface RelayStatus {
  connected?: boolean
  paused?: boolean
  relayUrl?: string
  deviceId?: string
  error?: string
}

export interface PairedDevice {
  phoneId: string
  name: string
  routeType?: string
  endpoint?: string
  pairedAt: string
}

export interface RelaySection {
  enabled: boolean
  url: string
}

const ch = rpcChannels.relay

// Phone access steered through the current backend; every operation is one backend request.
export const relayOperations = {
  enableRelay: (url: string) => bridge.invoke(ch.enable, { url }),
  disableRelay: () => bridge.invoke(ch.disable),
  pause: () => bridge.invoke(ch.pause),
  resume: () => bridge.invoke(ch.resume),
  setRelayConfig: (section: RelaySection) => bridge.invoke(rpcChannels.config.set, { key: 'relay', value: section }),
  async refreshRelayStatus(): Promise<RelayStatus> {
    try {
      const status = await bridge.invoke<RelayStatus>(ch.status)
      appStore.actions.updateRelayStatus((status ?? {}) as Record<string, unknown>)
      return status
    } catch (error) {
      console.error('Failed to refresh relay status:', error)
      throw error
    }
  },
  getLocalIPs: () => bridge.invoke<string[]>(ch.getLocalIPs),
  getTailscaleStatus: () => bridge.invoke<{ available?: boolean; hostname?: string }>(ch.getTailscaleStatus),
  async startPairing(routeType: string, endpoint: string): Promise<void> {
    try {
      const info = await bridge.invoke<PairingInfo | null>(ch.pairStart, { routeType, endpoint })
      appStore.actions.updateRelayPairing(info)
    } catch (error) {
      console.error('Failed to start pairing:', error)
    }
  },
  async removeDevice(phoneId: string): Promise<void> {
    try {
      await bridge.invoke(ch.deviceRemove, { phoneId })
    } catch (error) {
      console.error('Failed to remove device:', error)
      throw error
    }
  },
  async refreshDevices(): Promise<PairedDevice[]> {
    try {
      const devices = await bridge.invoke<PairedDevice[]>(ch.devicesList)
      appStore.actions.updateRelayDevices(devices)
      return devices
    } catch (error) {
      console.error('Failed to refresh devices:', error)
      throw error
    }
  },
}

export function useRelay() {
  const relay = useAppStore((s) => s.relay)
  return {
    relayStatus: relay.status as RelayStatus,
    pairedDevices: relay.pairedDevices as PairedDevice[],
    pairingInfo: relay.pairingInfo as PairingInfo | null,
    ...relayOperations,
  }
}
