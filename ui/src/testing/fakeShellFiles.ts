// The shell's pairing commands over an in-memory store, for tests of the manager.
export class FakeShellFiles {
  secret: string | null = null
  list: unknown = null // null: no file
  readError: string | null = null
  writeError: string | null = null
  writes: unknown[] = []
  backups: string[] = []
  calls: string[] = []

  invoke = <T>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
    this.calls.push(cmd)
    const answer = (): unknown => {
      switch (cmd) {
        case 'read_desktop_master_secret':
          return this.secret
        case 'write_desktop_master_secret':
          this.secret = String(args?.hex)
          return null
        case 'read_paired_sidecars':
          if (this.readError) throw this.readError
          return this.list === null ? { activeId: null, sidecars: [] } : structuredClone(this.list)
        case 'write_paired_sidecars':
          if (this.writeError) throw this.writeError
          // The shell keeps an unreadable file as a backup and writes the new list in its place.
          if (this.readError) this.backups.push(this.readError)
          this.readError = null
          this.list = structuredClone(args?.data)
          this.writes.push(this.list)
          return null
        default:
          throw `unknown command ${cmd}`
      }
    }
    // a later turn of the event loop, as a real IPC answer comes
    return new Promise<T>((resolve, reject) => {
      setTimeout(() => {
        try {
          resolve(answer() as T)
        } catch (error) {
          reject(error as Error)
        }
      }, 1)
    })
  }
}
