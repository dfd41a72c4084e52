import { invoke } from '../ipc'

// What the typed commands send through: the shell itself, or a test's fake of it.
export type ShellCall = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>

export const shellInvoke: ShellCall = (cmd, args) => invoke(cmd, args)
