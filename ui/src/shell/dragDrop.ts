import { listen, type UnlistenFn } from './ipc'

// Files dragged onto the webview, with their paths (the page's own drop events carry no paths).
export const DRAG_DROP_EVENT = 'kova://drag-drop'

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave'
  paths: string[]
  /** Where it happened, in the page's pixels from the top left of the view. */
  position?: { x: number; y: number }
}

// An element that takes dropped files itself names its zone; drops elsewhere are the composer's.
export const DROP_ZONE_ATTRIBUTE = 'data-drop-zone'

/** The drop zone under a drop, if any. */
export function dropZoneAt(position: DragDropEvent['position']): Element | null {
  if (!position || typeof document === 'undefined') return null
  return document.elementFromPoint(position.x, position.y)?.closest(`[${DROP_ZONE_ATTRIBUTE}]`) ?? null
}

export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen<unknown>(DRAG_DROP_EVENT, (payload) => {
    const p = (payload && typeof payload === 'object' ? payload : {}) as { type?: unknown; paths?: unknown; position?: unknown }
    const type = p.type === 'enter' || p.type === 'over' || p.type === 'drop' || p.type === 'leave' ? p.type : null
    if (!type) return
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string' && x !== '') : []
    const at = (p.position && typeof p.position === 'object' ? p.position : {}) as { x?: unknown; y?: unknown }
    const position = Number.isFinite(at.x) && Number.isFinite(at.y) ? { x: at.x as number, y: at.y as number } : undefined
    handler(position ? { type, paths, position } : { type, paths })
  })
}
