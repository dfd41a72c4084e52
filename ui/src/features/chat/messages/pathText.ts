// The last non-empty segment of a path, else the fallback.
export function baseNameOf(path: string, fallback: string = path): string {
  const segments = path.split(/[\\/]+/).filter((s) => s !== '')
  return segments.length ? segments[segments.length - 1] : fallback
}
