// What to show for anything a promise rejected with or a call threw.
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}

// As errorMessage, but an empty message or a thrown non-text says `fallback` instead.
export function errorMessageOr(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return fallback
}
