import { describe, expect, it } from 'vitest'
import {
  currentPreviewRecord,
  initialPreviewWidth,
  initialWebPreviewHeight,
  parseStoredPreviewWorkspaces,
  previewReducer,
  serializePreviewWorkspaces,
  type PreviewAction,
  type PreviewState,
  type PreviewTab,
} from './previewState'

const tab = (id: string, extra: Partial<PreviewTab> = {}): PreviewTab => ({
  id,
  title: `${id}.ts`,
  path: `/w/${id}.ts`,
  contentType: 'code',
  content: `content ${id}`,
  language: 'typescript',
  ...extra,
})

function start(cwd: string | null = '/w'): PreviewState {
  const base: PreviewState = { workspaces: {}, currentCwd: null, panelWidth: 480, overlayMode: false, panelVisible: false, snapshotOverlay: null }
  return previewReducer(base, { type: 'SET_CWD', cwd })
}

const run = (state: PreviewState, ...actions: PreviewAction[]) => actions.reduce(previewReducer, state)
const ids = (state: PreviewState) => currentPreviewRecord(state).tabs.map((t) => t.id)
const opened = (n: number) => Array.from({ length: n }, (_, i) => ({ type: 'OPEN_TAB', tab: tab(`t${i + 1}`) }) as PreviewAction)

describe('preview tabs', () => {
  it('with ten tabs and the first active, an eleventh drops the second', () => {
    const s = run(start(), ...opened(10), { type: 'SWITCH_TAB', tabId: 't1' }, { type: 'OPEN_TAB', tab: tab('t11') })
    expect(ids(s)).toEqual(['t1', 't3', 't4', 't5', 't6', 't7', 't8', 't9', 't10', 't11'])
    expect(currentPreviewRecord(s).activeTabId).toBe('t11')
  })

  it('with the last one active, an eleventh drops the first', () => {
    const s = run(start(), ...opened(10), { type: 'OPEN_TAB', tab: tab('t11') })
    expect(ids(s)).toEqual(['t2', 't3', 't4', 't5', 't6', 't7', 't8', 't9', 't10', 't11'])
  })

  it('an open path refreshes its tab in place; another content type opens a second one', () => {
    let s = run(start(), ...opened(3), { type: 'OPEN_TAB', tab: tab('again', { path: '/w/t1.ts', content: 'new', title: 'x' }) })
    expect(ids(s)).toEqual(['t1', 't2', 't3'])
    const refreshed = currentPreviewRecord(s).tabs[0]
    expect(refreshed).toMatchObject({ id: 't1', title: 't1.ts', content: 'new' })
    expect(currentPreviewRecord(s).activeTabId).toBe('t1')
    s = previewReducer(s, { type: 'OPEN_TAB', tab: tab('md', { path: '/w/t1.ts', contentType: 'markdown' }) })
    expect(ids(s)).toEqual(['t1', 't2', 't3', 'md'])
  })

  it('tabs without a path never match', () => {
    const diff = (id: string) => ({ type: 'OPEN_TAB', tab: tab(id, { path: undefined, contentType: 'diff' }) }) as PreviewAction
    expect(ids(run(start(), diff('d1'), diff('d2')))).toEqual(['d1', 'd2'])
  })

  it.each([
    ['the active middle tab activates its right neighbour', 't2', 't2', 't3'],
    ['the active last tab activates the new last tab', 't3', 't3', 't2'],
    ['an inactive tab keeps the active one', 't1', 't3', 't3'],
  ])('closing %s', (_name, close, active, expected) => {
    const s = run(start(), ...opened(3), { type: 'SWITCH_TAB', tabId: active }, { type: 'CLOSE_TAB', tabId: close })
    expect(currentPreviewRecord(s).activeTabId).toBe(expected)
  })

  it('closing the only tab leaves none active, and closes a snapshot overlay', () => {
    const data = { content: 'x', filePath: '/w/t1.ts', snapshotId: 's', createdAt: 1, size: 1 }
    const s = run(start(), ...opened(1), { type: 'SHOW_SNAPSHOT_OVERLAY', data }, { type: 'CLOSE_TAB', tabId: 't1' })
    expect(currentPreviewRecord(s).activeTabId).toBeNull()
    expect(s.snapshotOverlay).toBeNull()
  })

  it('close all keeps the panel only while the web preview shows', () => {
    const base = run(start(), ...opened(2))
    expect(run(base, { type: 'CLOSE_ALL' }).panelVisible).toBe(false)
    const web = run(base, { type: 'SET_WEB_PREVIEW_URL', url: 'http://localhost:3000' }, { type: 'CLOSE_ALL' })
    expect(web.panelVisible).toBe(true)
    expect(ids(web)).toEqual([])
  })

  it('without a workspace, opening stores nothing but shows the panel', () => {
    const s = run(start(null), { type: 'OPEN_TAB', tab: tab('a') })
    expect(s.workspaces).toEqual({})
    expect(s.panelVisible).toBe(true)
  })

  it('updating with equal content keeps the state object; new content clears the reload mark', () => {
    const s = run(start(), { type: 'OPEN_TAB', tab: tab('a') })
    expect(previewReducer(s, { type: 'UPDATE_TAB_CONTENT', tabId: 'a', content: 'content a' })).toBe(s)
    expect(previewReducer(s, { type: 'UPDATE_TAB_CONTENT', tabId: 'missing', content: 'x' })).toBe(s)
    const marked = run(start(), { type: 'OPEN_TAB', tab: tab('a', { needsReload: true }) }, { type: 'UPDATE_TAB_CONTENT', tabId: 'a', content: 'fresh' })
    expect(currentPreviewRecord(marked).tabs[0].needsReload).toBeUndefined()
  })

  it('hiding the web preview leaves the panel; a backend reset empties all but width and mode', () => {
    let s = run(start(), { type: 'SET_WEB_PREVIEW_URL', url: 'http://localhost:1' }, { type: 'HIDE_WEB_PREVIEW' })
    expect(s.panelVisible).toBe(true)
    expect(currentPreviewRecord(s).webPreviewVisible).toBe(false)
    s = run(s, { type: 'SET_WIDTH', width: 600 }, { type: 'SET_OVERLAY_MODE', overlay: true }, { type: 'RESET_BACKEND_SCOPED' })
    expect(s).toMatchObject({ workspaces: {}, currentCwd: null, panelVisible: false, panelWidth: 600, overlayMode: true })
  })

  it('switching workspaces keeps each record', () => {
    const s = run(
      start('/a'),
      { type: 'OPEN_TAB', tab: tab('a') },
      { type: 'SET_CWD', cwd: '/b' },
      { type: 'OPEN_TAB', tab: tab('b') },
      { type: 'SET_CWD', cwd: '/a' },
    )
    expect(ids(s)).toEqual(['a'])
    expect(s.workspaces['/b'].tabs.map((t) => t.id)).toEqual(['b'])
  })
})

describe('stored preview state', () => {
  it('saves without contents and restores with the reload mark', () => {
    const s = run(start(), ...opened(2), { type: 'SET_WEB_PREVIEW_URL', url: 'http://localhost:5173' })
    const text = serializePreviewWorkspaces(s.workspaces)
    expect(text).not.toContain('content t1')
    const restored = parseStoredPreviewWorkspaces(text)['/w']
    expect(restored.tabs.map((t) => [t.id, t.content, t.needsReload])).toEqual([
      ['t1', '', true],
      ['t2', '', true],
    ])
    expect(restored).toMatchObject({ activeTabId: 't2', webPreviewUrl: 'http://localhost:5173', webPreviewVisible: true })
  })

  it.each(['', 'not json', '[]', '42', 'null', '{"/w": 5}', '{"/w": {"tabs": "x"}}'])('a stored value of the wrong shape gives no records: %j', (text) => {
    expect(parseStoredPreviewWorkspaces(text)).toEqual({})
  })

  it('drops stored tabs of the wrong shape and keeps the others', () => {
    const text = JSON.stringify({ '/w': { tabs: [tab('ok'), { id: 1 }, null, { ...tab('bad'), contentType: 'video' }], activeTabId: 'ok' } })
    expect(parseStoredPreviewWorkspaces(text)['/w'].tabs.map((t) => t.id)).toEqual(['ok'])
  })

  it.each([
    [null, 1000, 480],
    ['2000', 1000, 500],
    ['100', 1000, 300],
    ['640', 2000, 640],
    ['Infinity', 2000, 480],
    ['NaN', 2000, 480],
    ['abc', 2000, 480],
  ])('stored width %j in a %d px window starts as %d', (stored, windowWidth, expected) => {
    expect(initialPreviewWidth(stored, windowWidth)).toBe(expected)
  })

  it.each([
    [null, 300],
    ['90', 150],
    ['420', 420],
    ['-Infinity', 300],
    ['x', 300],
  ])('stored web-preview height %j starts as %d', (stored, expected) => {
    expect(initialWebPreviewHeight(stored)).toBe(expected)
  })
})
