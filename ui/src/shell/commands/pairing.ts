import { shellInvoke, type ShellCall } from './call'

// The secret this desktop pairs with and the list of sidecars it has paired with.
export function pairingCommands(call: ShellCall = shellInvoke) {
  return {
    readDesktopMasterSecret: () => call('read_desktop_master_secret') as Promise<string | null>,
    writeDesktopMasterSecret: (hex: string) => call('write_desktop_master_secret', { hex }) as Promise<void>,
    // The file as stored; the caller reads it.
    readPairedSidecars: () => call('read_paired_sidecars'),
    writePairedSidecars: (data: unknown) => call('write_paired_sidecars', { data }) as Promise<void>,
  }
}
