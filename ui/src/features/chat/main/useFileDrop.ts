import { useEffect, useRef } from 'react'
import { dropZoneAt, isDesktopShell, onDragDropEvent } from '../../../shell'

// Paths of files dropped on the window, one per line, after the composer's text.
export function appendDroppedPaths(text: string, paths: readonly string[]): string {
  const joined = paths.join('\n')
  return text === '' ? joined : `${text}\n${joined}`
}

// Inside the shell, while `active`, files dropped outside any drop zone go into the composer as paths.
export function useFileDrop(
  active: boolean,
  getText: () => string,
  setText: (text: string) => void,
  focus: () => void,
  failureLog = 'Failed to register chat drag/drop listener:',
) {
  const latest = useRef({ getText, setText, focus })
  useEffect(() => {
    latest.current = { getText, setText, focus }
  })
  useEffect(() => {
    if (!active || !isDesktopShell()) return
    let stopped = false
    let unlisten: (() => void) | undefined
    onDragDropEvent((event) => {
      if (event.type !== 'drop' || event.paths.length === 0) return
      // A drop on the file tree is the tree's import.
      if (dropZoneAt(event.position)) return
      const { getText: get, setText: set, focus: focusInput } = latest.current
      set(appendDroppedPaths(get(), event.paths))
      focusInput()
    }).then(
      (fn) => {
        // A registration that completes after the view moved on is undone at once.
        if (stopped) fn()
        else unlisten = fn
      },
      (error: unknown) => console.error(failureLog, error),
    )
    return () => {
      stopped = true
      unlisten?.()
    }
  }, [active, failureLog])
}
