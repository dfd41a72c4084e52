import { shellGlobal } from './global'
import { invoke } from './ipc'

export interface ShellWindow {
  label: string
  show(): Promise<void>
  hide(): Promise<void>
}

function windowFor(label: string): ShellWindow {
  return {
    label,
    show: () => invoke<void>('plugin:window|show', { label }),
    hide: () => invoke<void>('plugin:window|hide', { label }),
  }
}

// Outside the shell the label is "main"; its calls reject like every other shell call.
export function getCurrentWindow(): ShellWindow {
  return windowFor(shellGlobal()?.label ?? 'main')
}

export function getWindow(label: 'main' | 'notch'): ShellWindow {
  return windowFor(label)
}
