import { shellInvoke, type ShellCall } from './call'

export function notchCommands(call: ShellCall = shellInvoke) {
  return {
    // The geometry as the shell measured it; the notch page reads it.
    getNotchGeometry: () => call('get_notch_geometry'),
    resizeNotchWindow: (width: number) => call('resize_notch_window', { width }) as Promise<void>,
  }
}
