// The parser percent-encodes what a URL may not hold (backslashes, spaces); a path wants it back.
export function decodedPath(target: string): string {
  try {
    return decodeURIComponent(target)
  } catch {
    return target
  }
}
