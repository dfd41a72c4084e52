import { shellInvoke, type ShellCall } from './call'

// Only files the user dropped on this window can be read; `data` is base64, absent past `maxBytes`.
export function fileCommands(call: ShellCall = shellInvoke) {
  return {
    readDroppedFile: (path: string, maxBytes: number) => call('read_dropped_file', { path, maxBytes }) as Promise<{ size?: unknown; data?: unknown }>,
    releasePageMemory: () => call('release_page_memory') as Promise<{ released?: boolean }>,
  }
}
