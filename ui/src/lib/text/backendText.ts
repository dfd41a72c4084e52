// A backend field shown as text: text as it is, a finite number in decimal, anything else (an
// object, a list, null) the fallback, so a value of the wrong shape never reaches React as a child.
export function textOf(value: unknown, fallback = ''): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return fallback
}

// A lookup in a fixed table of texts by a backend key, blind to the object prototype's members.
export function lookupText(table: Readonly<Record<string, string>>, key: unknown): string | undefined {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined
}
