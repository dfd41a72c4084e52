import { useEffect, useState } from 'react'
import { isDesktopShell, platform as shellPlatform } from '../../shell'
import { bridge, rpcChannels } from '../protocol'

export type Platform = 'macos' | 'windows' | 'linux' | (string & {})
export type Arch = 'arm64' | 'x64'

let knownPlatform: Platform | undefined
let knownArch: Arch | undefined
let archRequest: Promise<Arch | undefined> | null = null

export function platformFromUserAgent(): Platform {
  if (typeof navigator === 'undefined') return 'linux'
  const ua = (navigator.userAgent ?? '').toLowerCase()
  if (ua.includes('mac')) return 'macos'
  if (ua.includes('win')) return 'windows'
  return 'linux'
}

async function detectPlatform(): Promise<Platform> {
  if (isDesktopShell()) {
    try {
      return await shellPlatform()
    } catch {
      return platformFromUserAgent()
    }
  }
  return platformFromUserAgent()
}

const platformPromise: Promise<Platform> = detectPlatform().then((p) => {
  knownPlatform = p
  return p
})

export function getPlatform(): Promise<Platform> {
  return platformPromise
}

export function isMacPlatform(): boolean {
  if (knownPlatform !== undefined) return knownPlatform === 'macos'
  if (typeof navigator === 'undefined') return false
  return (navigator.userAgent ?? '').toLowerCase().includes('mac')
}

export function normalizeArch(value: unknown): Arch | undefined {
  if (value === 'arm64' || value === 'aarch64') return 'arm64'
  if (value === 'x64' || value === 'x86_64') return 'x64'
  return undefined
}

function archOf(status: unknown): Arch | undefined {
  return typeof status === 'object' && status !== null ? normalizeArch((status as { arch?: unknown }).arch) : undefined
}

export function getArch(): Promise<Arch | undefined> {
  if (knownArch !== undefined) return Promise.resolve(knownArch)
  if (archRequest) return archRequest
  const request = bridge
    .invoke(rpcChannels.config.getStatus)
    .then((status) => {
      const arch = archOf(status)
      if (arch) knownArch = arch
      return arch
    })
    .catch(() => undefined)
    .finally(() => {
      archRequest = null
    })
  archRequest = request
  return request
}

export interface PlatformInfo {
  platform: Platform | undefined
  arch: Arch | undefined
  isMac: boolean
  isWindows: boolean
  isLinux: boolean
}

export function usePlatform(): PlatformInfo {
  const [platform, setPlatform] = useState<Platform | undefined>(knownPlatform)
  const [arch, setArch] = useState<Arch | undefined>(knownArch)

  useEffect(() => {
    let live = true
    if (platform === undefined) {
      void getPlatform().then((p) => {
        if (live) setPlatform(p)
      })
    }
    return () => {
      live = false
    }
  }, [platform])

  useEffect(() => {
    let live = true
    const off = bridge.on(rpcChannels.config.onStatus, (status) => {
      const next = archOf(status)
      if (next) {
        knownArch = next
        setArch(next)
      }
    })
    if (knownArch === undefined) {
      void getArch().then((a) => {
        if (live && a) setArch(a)
      })
    }
    return () => {
      live = false
      off()
    }
  }, [])

  return {
    platform,
    arch,
    isMac: platform === 'macos',
    isWindows: platform === 'windows',
    isLinux: platform === 'linux',
  }
}
