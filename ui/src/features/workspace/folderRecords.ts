// The tree and the preview each keep a record per project folder and show one folder at a time.
export interface FolderRecords<R> {
  workspaces: Record<string, R>
  currentCwd: string | null
}

// Shows `cwd`; a folder met for the first time gets `empty()`.
export function showFolder<S extends FolderRecords<R>, R>(state: S, cwd: string | null, empty: () => R): S {
  if (cwd === state.currentCwd) return state
  const workspaces = cwd && !state.workspaces[cwd] ? { ...state.workspaces, [cwd]: empty() } : state.workspaces
  return { ...state, workspaces, currentCwd: cwd }
}

// The stored records `read` makes sense of (null: the entry is dropped); none when the text does
// not hold an object of records.
export function parseStoredFolderRecords<R>(text: string | null, read: (raw: object) => R | null): Record<string, R> {
  if (!text) return {}
  try {
    const value: unknown = JSON.parse(text)
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {}
    const out: Record<string, R> = {}
    for (const [cwd, raw] of Object.entries(value as Record<string, unknown>)) {
      if (!raw || typeof raw !== 'object') continue
      const record = read(raw)
      if (record) out[cwd] = record
    }
    return out
  } catch {
    return {}
  }
}
