import { withShell } from './global'

// The operating system the shell reports ("linux" on this build).
export function platform(): Promise<string> {
  return withShell((shell) => Promise.resolve(shell.platform))
}
