import { shellInvoke, type ShellCall } from './call'

export interface UpdateCandidateArgs {
  channel: string
  expectedVersion: string
  candidateRequestId?: string
  candidateCheckedAt?: string
}

// The answers are read by the updater's store, which trusts none of their fields.
export function updateCommands(call: ShellCall = shellInvoke) {
  return {
    checkForUpdate: (args: { channel?: string | null; requestId?: string; source?: string }) => call('check_for_update', args),
    downloadUpdate: (args: UpdateCandidateArgs & { downloadRequestId: string }) => call('download_update', { ...args }),
    installUpdate: (args: UpdateCandidateArgs & { installRequestId: string }) => call('install_update', { ...args }),
    installAndRestart: (channel: string, expectedVersion: string) => call('install_and_restart', { channel, expectedVersion }),
    clearDownloaded: () => call('clear_downloaded'),
    // Settles only when the restart failed.
    restartApp: () => call('restart_app'),
  }
}
