import { errorMessageOr } from '../../../lib/errorMessage'
import { pairingCommands } from '../../../shell'
import { asError, type RemoteSidecarState, type ShellCall } from '../remoteSidecarState'
import { activeOf, normalizeFile, type PairedSidecar, type PairedSidecarsFile } from './pairedSidecarsFile'

export type PairedSidecarsStore = ReturnType<typeof createPairedSidecarsStore>

// The paired sidecars as the shell stores them: read, changed one write at a time, and the state
// told of each.
export function createPairedSidecarsStore(call: ShellCall, state: RemoteSidecarState) {
  const shell = pairingCommands(call)
  const update = state.setState
  let writeChain: Promise<unknown> = Promise.resolve()
  // Why the paired list could not be read; it stays on show until a read succeeds.
  let listReadError: string | null = null

  // `answer`: the shell's answer to a read already under way.
  async function readList(answer?: Promise<unknown>): Promise<PairedSidecarsFile> {
    try {
      const raw = answer
        ? await answer.catch((error: unknown) => {
            throw asError(error, 'read_paired_sidecars failed')
          })
        : await shell.readPairedSidecars()
      const file = normalizeFile(raw)
      listReadError = null
      if (state.getState().listError !== null) update({ listError: null })
      return file
    } catch (error) {
      listReadError = errorMessageOr(error, 'Failed to read paired sidecars')
      update({ listError: listReadError })
      throw error
    }
  }

  // Writes run one after another, each on the list as stored at that moment; a list that cannot
  // be read is never replaced. The change returns the new list, or null to leave it unwritten.
  function changeList<R>(change: (file: PairedSidecarsFile) => { file: PairedSidecarsFile | null; result: R }): Promise<R> {
    return queue(async () => {
      const latest = await readList()
      const { file, result } = change(latest)
      if (file) {
        const normalized = normalizeFile(file)
        await shell.writePairedSidecars(normalized)
        update({ file: normalized, activeSidecar: activeOf(normalized) })
      }
      return result
    })
  }

  function queue<R>(work: () => Promise<R>): Promise<R> {
    const run = writeChain.then(work)
    writeChain = run.catch(() => undefined)
    return run
  }

  // In turn with the writes: the list as stored, or, when it cannot be read, an empty list written
  // in its place (the shell keeps the old file as a backup); `then` takes it before the next write.
  function readOrReplaceList(then: (file: PairedSidecarsFile) => void): Promise<void> {
    return queue(async () => {
      let file: PairedSidecarsFile
      try {
        file = await readList()
      } catch {
        file = { activeId: null, sidecars: [] }
        await shell.writePairedSidecars(file)
        listReadError = null
      }
      then(file)
    })
  }

  function recordConnectionTime(entry: PairedSidecar): void {
    const at = new Date().toISOString()
    const stamp = (file: PairedSidecarsFile) => ({
      ...file,
      sidecars: file.sidecars.map((s) => (s.id === entry.id ? { ...s, sessionKeyEstablishedAt: at } : s)),
    })
    changeList((file) => ({ file: file.sidecars.some((s) => s.id === entry.id) ? stamp(file) : null, result: undefined })).catch((error: unknown) => {
      console.warn('[remote-sidecar] failed to persist session timestamp:', error)
      const snapshot = state.getState()
      if (!snapshot.file.sidecars.some((s) => s.id === entry.id)) return
      const file = stamp(snapshot.file)
      const active = snapshot.activeSidecar?.id === entry.id ? { ...snapshot.activeSidecar, sessionKeyEstablishedAt: at } : snapshot.activeSidecar
      update({ file, activeSidecar: active })
    })
  }

  return {
    readList,
    changeList,
    readOrReplaceList,
    recordConnectionTime,
    listReadError: () => listReadError,
  }
}
