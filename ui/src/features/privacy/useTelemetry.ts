import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { bridge, rpcChannels, type ChannelDescriptor } from '../../lib/protocol'
import { readTelemetryState, type TelemetryState } from './telemetryState'

export function useTelemetry() {
  const [state, setState] = useState<TelemetryState | null>(null)
  const mounted = useRef(true)

  useEffect(() => {
    mounted.current = true
    bridge.invoke(rpcChannels.telemetry.get).then(
      (answer) => {
        const next = readTelemetryState(answer)
        if (mounted.current && next) setState(next)
      },
      (error: unknown) => console.error('[telemetry] get failed:', error),
    )
    const off = bridge.on(rpcChannels.telemetry.onState, (data: unknown) => {
      const next = readTelemetryState(data)
      if (next) setState(next)
    })
    return () => {
      mounted.current = false
      off()
    }
  }, [])

  // A failed request leaves the state as it was; the caller may still wait for it.
  const run = useCallback(async (channel: ChannelDescriptor, params?: Record<string, unknown>) => {
    try {
      const next = readTelemetryState(await bridge.invoke(channel, params))
      if (mounted.current && next) setState(next)
    } catch (error) {
      console.error(`[telemetry] ${channel.channel} failed:`, error)
    }
  }, [])

  return useMemo(
    () => ({
      state,
      setEnabled: (enabled: boolean) => run(rpcChannels.telemetry.setEnabled, { enabled }),
      markPrompted: () => run(rpcChannels.telemetry.markConsentPrompted),
      resetAnonId: () => run(rpcChannels.telemetry.resetAnonId),
    }),
    [state, run],
  )
}
