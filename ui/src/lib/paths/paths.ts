// Path arithmetic on text. The pages never touch the file system; paths come from the backend in
// either POSIX or Windows form, and a set of paths that shows any Windows trait is joined with
// backslashes.

const SEPARATORS = /[\\/]/
const SEPARATOR_RUNS = /[\\/]+/

export function isDriveAbsolutePath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path)
}

export function isUncPath(path: string): boolean {
  return path.startsWith('\\\\')
}

export function isWindowsAbsolutePath(path: string): boolean {
  return isDriveAbsolutePath(path) || isUncPath(path)
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || isWindowsAbsolutePath(path)
}

export function isHomeRelativePath(path: string): boolean {
  return path.startsWith('~')
}

export function usesBackslashes(...paths: string[]): boolean {
  return paths.some((p) => p.includes('\\') || isWindowsAbsolutePath(p))
}

export function trimTrailingSeparators(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '')
  return trimmed === '' ? path : trimmed
}

export function toForwardSlashes(path: string): string {
  return trimTrailingSeparators(path).replace(/\\/g, '/')
}

export function pathCompareKey(path: string): string {
  const forward = toForwardSlashes(path)
  return isWindowsAbsolutePath(path) ? forward.toLowerCase() : forward
}

export function fileNameOf(path: string): string {
  const index = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  const name = path.slice(index + 1)
  return name === '' ? path : name
}

export function fileExtension(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  if (dot <= 0 || dot === name.length - 1) return ''
  return name.slice(dot + 1).toLowerCase()
}

export function joinPath(base: string, relative: string): string {
  if (base === '') return relative
  if (relative === '') return base
  const separator = usesBackslashes(base, relative) ? '\\' : '/'
  const head = trimTrailingSeparators(base)
  const tail = relative.replace(/^[\\/]+/, '')
  // A bare root ("/") keeps its one separator rather than gaining a second.
  return SEPARATORS.test(head[head.length - 1] ?? '') ? head + tail : head + separator + tail
}

function splitRoot(path: string): [root: string, rest: string] {
  if (isUncPath(path)) return ['\\\\', path.slice(2)]
  if (isDriveAbsolutePath(path)) return [path.slice(0, 3), path.slice(3)]
  if (path.startsWith('/')) return ['/', path.slice(1)]
  return ['', path]
}

export function normalizePath(path: string): string {
  const separator = usesBackslashes(path) ? '\\' : '/'
  const [root, rest] = splitRoot(path)
  const kept: string[] = []
  for (const segment of rest.split(SEPARATOR_RUNS)) {
    if (segment === '' || segment === '.') continue
    if (segment === '..') {
      if (kept.length > 0 && kept[kept.length - 1] !== '..') kept.pop()
      else if (root === '') kept.push('..')
      continue
    }
    kept.push(segment)
  }
  const joined = kept.join(separator)
  if (root === '') return joined === '' ? '.' : joined
  const rootText = isDriveAbsolutePath(root) ? root.slice(0, 2) + separator : root
  return rootText + joined
}

export function resolvePath(base: string, path: string): string {
  if (path === '') return base
  if (isAbsolutePath(path) || isHomeRelativePath(path)) return normalizePath(path)
  return normalizePath(joinPath(base, path))
}

export function parentPathOf(path: string): string {
  if (path === '') return path
  // A drive root is its own parent, as "/" is.
  if (/^[A-Za-z]:[\\/]+$/.test(path)) return path.slice(0, 3)
  const trimmed = trimTrailingSeparators(path)
  const index = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'))
  if (index < 0) return '.'
  if (index === 0) return trimmed[0]
  if (index === 2 && isDriveAbsolutePath(trimmed)) return trimmed.slice(0, 3)
  return trimmed.slice(0, index)
}

export function baseName(path: string, fallback: string = path): string {
  const segments = path.split(SEPARATOR_RUNS).filter((s) => s !== '')
  return segments.length > 0 ? segments[segments.length - 1] : fallback
}

export function pathSegments(path: string): string[] {
  return toForwardSlashes(path)
    .replace(/^\/+/, '')
    .split('/')
    .filter((s) => s !== '')
}

export function relativePathWithin(path: string, directory: string): string | null {
  if (path === '' || directory === '') return null
  const pathKey = pathCompareKey(path)
  const directoryKey = pathCompareKey(directory)
  if (pathKey === directoryKey) return ''
  const prefix = directoryKey.endsWith('/') ? directoryKey : directoryKey + '/'
  if (!pathKey.startsWith(prefix)) return null
  const directoryForward = toForwardSlashes(directory)
  const skip = directoryForward.endsWith('/') ? directoryForward.length : directoryForward.length + 1
  const result = toForwardSlashes(path).slice(skip)
  return usesBackslashes(path, directory) ? result.replace(/\//g, '\\') : result
}

const LOCATION_SUFFIX_ANY_CASE = /(?::\d+(?::\d+)?|#L\d+(?:-L?\d+)?)$/i
const LOCATION_SUFFIX = /(?::\d+(?::\d+)?|#L\d+(?:-L?\d+)?)$/

/** Removes a trailing ":12", ":12:5", "#L12" or "#L12-L20" (any case). */
export function stripLocationSuffix(text: string): string {
  return text.replace(LOCATION_SUFFIX_ANY_CASE, '')
}

/** The same, matched with regard to case, for path tokens found in text. */
export function stripLocationSuffixExact(text: string): string {
  return text.replace(LOCATION_SUFFIX, '')
}
