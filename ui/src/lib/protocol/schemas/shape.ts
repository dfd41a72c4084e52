// Building blocks of the declared shapes of backend data. A value that does not fit its field is
// replaced by the field's fallback; a second, strict run over the same shape then names the
// paths that did not fit, for the log.
import * as v from 'valibot'

export type Shape = v.GenericSchema<unknown, unknown>

let strictRun = false
let replaced = false

const DROP: unique symbol = Symbol('drop')
type Drop = typeof DROP

// The field's fallback when the value does not fit, except in the strict run, where the issue
// stays (with its path) for the log.
export function orElse<S extends Shape>(shape: S, fallback: () => v.InferOutput<S>): S {
  return withFallback(shape, fallback)
}

function withFallback<S extends Shape>(shape: S, fallback: () => unknown): S {
  const run = shape['~run'].bind(shape)
  return {
    ...shape,
    '~run'(dataset: Parameters<S['~run']>[0], config: Parameters<S['~run']>[1]) {
      const out = run(dataset, config)
      if (!out.issues || strictRun) return out
      replaced = true
      return { typed: true, value: fallback() }
    },
  } as S
}

// A list's or a mapping's entry that does not fit is marked for leaving out.
const orDrop = <S extends Shape>(shape: S) => withFallback(shape, () => DROP) as v.GenericSchema<unknown, v.InferOutput<S> | Drop>

function dropUndefined<T extends object>(record: T): T {
  const r = record as Record<string, unknown>
  for (const key of Object.keys(r)) if (r[key] === undefined) delete r[key]
  return record
}

// A record with these fields; fields it does not name pass through as they came. An optional
// field whose value did not fit is left out, as if it had not been sent.
export function record<E extends v.ObjectEntries>(entries: E) {
  return v.pipe(noListObject(entries), v.transform(dropUndefined))
}

// valibot's object schema takes a list for a record, its indices as keys; here a list is none.
function noListObject<E extends v.ObjectEntries>(entries: E) {
  const shape = v.looseObject(entries)
  const run = shape['~run']
  return {
    ...shape,
    '~run'(dataset: Parameters<typeof run>[0], config: Parameters<typeof run>[1]) {
      if (!Array.isArray(dataset.value)) return run.call(this, dataset, config)
      v._addIssue(this, 'type', dataset, config)
      return dataset as unknown as ReturnType<typeof run>
    },
  } as typeof shape
}

// A field that must be there: its fallback also stands in when it is missing.
const required = <S extends Shape>(shape: S, fallback: () => v.InferOutput<S>) => v.optional(orElse(shape, fallback), fallback)

export const text = (fallback = '') => required(v.string(), () => fallback)
export const optText = () => orElse(v.optional(v.string()), () => undefined)
// Absent, null or text: null means "none" where the backend says so.
export const nullText = () => orElse(v.optional(v.nullable(v.string())), () => undefined)
export const num = (fallback = 0) => required(v.pipe(v.number(), v.finite()), () => fallback)
export const optNum = () => orElse(v.optional(v.pipe(v.number(), v.finite())), () => undefined)
export const bool = (fallback = false) => required(v.boolean(), () => fallback)
export const optBool = () => orElse(v.optional(v.boolean()), () => undefined)
// Absent, null or a flag: null where the backend has not decided yet.
export const nullBool = () => orElse(v.optional(v.nullable(v.boolean())), () => undefined)
// Any JSON value: what the pages hand on without reading.
export const any = () => v.optional(v.unknown())

// A known value, or the fallback for any other (a newer backend's, or one of a wrong type).
export function oneOf<const T extends readonly [string, ...string[]], F extends T[number]>(values: T, fallback: F) {
  return required(v.picklist(values), () => fallback)
}
export function optOneOf<const T extends readonly [string, ...string[]]>(values: T) {
  return orElse(v.optional(v.picklist(values)), () => undefined)
}

// Entries that do not fit are left out of a list; a value that is not a list is an empty one.
// listOf itself gives an issue for a value that is not a list, for a choice between forms.
export function listOf<S extends Shape>(item: S) {
  return v.pipe(
    v.array(orDrop(item)),
    v.transform((items) => items.filter((x): x is v.InferOutput<S> => x !== DROP)),
  )
}
export const list = <S extends Shape>(item: S) => required(listOf(item), (): v.InferOutput<S>[] => [])
export const optList = <S extends Shape>(item: S) => orElse(v.optional(listOf(item)), () => undefined)
// Null is kept: it means "remove" where the backend sends it.
export const nullList = <S extends Shape>(item: S) => orElse(v.optional(v.nullable(listOf(item))), () => undefined)

// A record nested in another: left out when it does not fit.
export const optRecord = <E extends v.ObjectEntries>(entries: E) => orElse(v.optional(record(entries)), () => undefined)
export const nullRecord = <E extends v.ObjectEntries>(entries: E) => orElse(v.optional(v.nullable(record(entries))), () => undefined)

// A mapping from keys to values of one shape; entries that do not fit are left out.
function dictOf<S extends Shape>(value: S) {
  return v.pipe(
    v.record(v.string(), orDrop(value)),
    v.transform((r) => {
      const out: Record<string, v.InferOutput<S>> = {}
      for (const [k, x] of Object.entries(r)) if (x !== DROP) out[k] = x as v.InferOutput<S>
      return out
    }),
  )
}
export const dict = <S extends Shape>(value: S) => required(dictOf(value), (): Record<string, v.InferOutput<S>> => ({}))
export const optDict = <S extends Shape>(value: S) => orElse(v.optional(dictOf(value)), () => undefined)

// An event's data or a response's result: when it is not a record at all, the record an
// empty one makes.
export function payload<E extends v.ObjectEntries>(entries: E) {
  const shape = record(entries)
  return orElse(shape, () => v.parse(shape, {}))
}

export interface Checked<T> {
  value: T
  // Where the value did not fit, as dotted paths with what was expected; empty when it fit.
  misfits: string[]
}

const describe = (value: unknown) => (value === null ? 'null' : Array.isArray(value) ? 'array' : typeof value)

export function check<S extends Shape>(shape: S, input: unknown): Checked<v.InferOutput<S>> {
  replaced = false
  const value = v.parse(shape, input) as v.InferOutput<S>
  if (!replaced) return { value, misfits: [] }
  strictRun = true
  try {
    const result = v.safeParse(shape, input)
    const misfits = result.success
      ? []
      : result.issues.map((issue) => `${v.getDotPath(issue) ?? '(root)'}: expected ${issue.expected ?? issue.type}, got ${describe(issue.input)}`)
    return { value, misfits }
  } finally {
    strictRun = false
    replaced = false
  }
}

// A nested value of its own shape, left out when it does not fit.
export const opt = <S extends Shape>(shape: S) => orElse(v.optional(shape), () => undefined)
export const nullNum = () => orElse(v.optional(v.nullable(v.pipe(v.number(), v.finite()))), () => undefined)
