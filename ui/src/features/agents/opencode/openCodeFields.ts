// The page's fields by provider, so a switched-on row can take the user to what it still needs.
export type FieldKind = 'key' | 'model' | 'base'

export const fieldId = (kind: FieldKind, provider: string) => `opencode-${kind}-${provider}`
export const focusField = (kind: FieldKind, provider: string) => document.getElementById(fieldId(kind, provider))?.focus()
