// How long a test waits for a state before it gives up. Only a guard against a hang: it must outlast
// a slow render or a slow connection on a heavily loaded machine, and it stays under the per-test
// limit (vitest.config.ts) so that a hang reports what it waited for.
export const WAIT_LIMIT_MS = 240_000
