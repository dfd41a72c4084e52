export const DEFAULT_TEAM_SIZE = 5
export const MIN_TEAM_SIZE = 2
export const MAX_TEAM_SIZE = 20

export interface Persona {
  id: string
  name: string
  avatar?: string
  description?: string
  isLead?: boolean
}

// Free text of the size field: a base-10 integer clamped to 2..20; anything else is 5.
export function teamSizeOf(text: string): number {
  const n = Number.parseInt(text, 10)
  if (!Number.isFinite(n)) return DEFAULT_TEAM_SIZE
  return Math.min(MAX_TEAM_SIZE, Math.max(MIN_TEAM_SIZE, n))
}

// Persona entries of the wrong shape are left out rather than breaking the form.
export function personaList(value: unknown): Persona[] {
  if (!Array.isArray(value)) return []
  return value.filter((p): p is Persona => !!p && typeof p === 'object' && typeof (p as Persona).id === 'string' && typeof (p as Persona).name === 'string')
}

// The short list shows lead personas plus a chosen one that is not; `hidden` counts the rest.
export function visiblePersonas(personas: Persona[], chosen: string | null, showAll: boolean): { shown: Persona[]; hidden: number } {
  const leads = personas.filter((p) => p.isLead === true)
  const others = personas.filter((p) => p.isLead !== true)
  if (showAll) return { shown: [...leads, ...others], hidden: 0 }
  const chosenOther = others.find((p) => p.id === chosen)
  return { shown: chosenOther ? [...leads, chosenOther] : leads, hidden: others.length - (chosenOther ? 1 : 0) }
}
