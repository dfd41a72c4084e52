import { invoke, listen, type UnlistenFn } from './ipc'

export function getCurrentDeepLinks(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current')
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<unknown>('deep-link://new-url', (payload) => {
    handler(Array.isArray(payload) ? payload.filter((u): u is string => typeof u === 'string') : [])
  })
}
