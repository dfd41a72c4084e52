// Runs the handling of one received frame and reports how long the page was busy with it,
// including the microtasks it queued before this one (where the views draw what it changed).
export function timeFrame(now: () => number, handle: () => void, spent: (ms: number) => void): void {
  const started = now()
  try {
    handle()
  } finally {
    const ended = now()
    spent(ended - started)
    queueMicrotask(() => spent(now() - ended))
  }
}
