// The last non-empty component of a folder path, split at either slash; the whole text when none.
export function folderNameOf(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '')
  return parts.length ? parts[parts.length - 1] : path
}
