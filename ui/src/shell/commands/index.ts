// The shell's application commands, one typed function each, grouped by area. Each group can be
// built over a fake of the shell (tests) or over the shell itself (the bound groups below).
import { desktopCommands } from './desktop'
import { fileCommands } from './files'
import { notchCommands } from './notch'
import { pairingCommands } from './pairing'
import { updateCommands } from './updates'
import { voiceCommands } from './voice'

export { shellInvoke, type ShellCall } from './call'
export { desktopCommands, fileCommands, notchCommands, pairingCommands, updateCommands, voiceCommands }
export type { UpdateCandidateArgs } from './updates'

export const commandGroups = {
  desktop: desktopCommands,
  files: fileCommands,
  notch: notchCommands,
  pairing: pairingCommands,
  updates: updateCommands,
  voice: voiceCommands,
} as const

export const desktopShell = desktopCommands()
export const filesShell = fileCommands()
export const notchShell = notchCommands()
export const pairingShell = pairingCommands()
export const updatesShell = updateCommands()
export const voiceShell = voiceCommands()
