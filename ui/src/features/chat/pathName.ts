import { fileNameOf, trimTrailingSeparators } from '../../lib/paths'

// The last non-empty component of a folder path; the whole text when there is none.
export function folderNameOf(path: string): string {
  return fileNameOf(trimTrailingSeparators(path))
}
