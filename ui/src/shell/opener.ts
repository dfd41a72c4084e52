import { invoke } from './ipc'

// Only these schemes are handed to the system's handler; anything else could launch arbitrary programs.
const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:'])

export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(url).protocol)
  } catch {
    return false
  }
}

export function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) return Promise.reject(new Error(`refused to open link: ${url}`))
  return invoke<void>('plugin:opener|open_url', { url })
}

export function revealItemInDir(paths: string | string[]): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] })
}
