import { invoke } from './ipc'

export function getAppName(): Promise<string> {
  return invoke<string>('plugin:app|name')
}

export function getAppVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}
