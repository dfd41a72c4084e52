import { listen, type UnlistenFn } from './ipc'

// Files dragged onto the webview, with their paths (the page's own drop events carry no paths).
export const DRAG_DROP_EVENT = 'kova://drag-drop'

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave'
  paths: string[]
}

export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen<unknown>(DRAG_DROP_EVENT, (payload) => {
    const p = (payload && typeof payload === 'object' ? payload : {}) as { type?: unknown; paths?: unknown }
    const type = p.type === 'enter' || p.type === 'over' || p.type === 'drop' || p.type === 'leave' ? p.type : null
    if (!type) return
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string' && x !== '') : []
    handler({ type, paths })
  })
}
