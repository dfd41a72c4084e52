import { describe, expect, it } from 'vitest'
import {
  initialWorkspaceWidth,
  isMissingDirectoryError,
  parseStoredWorkspaceStates,
  serializeWorkspaceStates,
  workspaceReducer,
  type WorkspaceAction,
  type WorkspaceEntry,
  type WorkspaceState,
} from './workspaceState'

const dir = (rel: string): WorkspaceEntry => ({ name: rel.split('/').pop()!, relativePath: rel, path: `/w/${rel}`, isDirectory: true })
const file = (rel: string): WorkspaceEntry => ({ ...dir(rel), isDirectory: false })
const entries = (relativePath: string, list: WorkspaceEntry[], truncated = false): WorkspaceAction => ({
  type: 'SET_ENTRIES',
  cwd: '/w',
  relativePath,
  entries: list,
  truncated,
})

function start(): WorkspaceState {
  return workspaceReducer({ workspaces: {}, currentCwd: null, collapsed: false, panelWidth: 260 }, { type: 'SET_CWD', cwd: '/w' })
}
const run = (state: WorkspaceState, ...actions: WorkspaceAction[]) => actions.reduce(workspaceReducer, state)
const rec = (s: WorkspaceState) => s.workspaces['/w']

describe('workspace tree', () => {
  const listed = () =>
    run(
      start(),
      entries('', [dir('src'), file('README.md')]),
      entries('src', [dir('src/old'), dir('src/new'), file('src/a.ts')]),
      entries('src/old', [dir('src/old/deep'), file('src/old/x.ts')]),
      entries('src/old/deep', [file('src/old/deep/y.ts')]),
      { type: 'EXPAND_DIR', cwd: '/w', relativePath: 'src' },
      { type: 'EXPAND_DIR', cwd: '/w', relativePath: 'src/old' },
      { type: 'EXPAND_DIR', cwd: '/w', relativePath: 'src/old/deep' },
      { type: 'SELECT_PATH', cwd: '/w', path: 'src/old/deep/y.ts' },
    )

  it('a listing without a former subdirectory drops its subtree, expansion and selection', () => {
    const s = run(listed(), entries('src', [dir('src/new'), file('src/a.ts')]))
    expect(Object.keys(rec(s).tree).sort()).toEqual(['', 'src'])
    expect([...rec(s).expandedKeys]).toEqual(['src'])
    expect(rec(s).selectedPath).toBeNull()
  })

  it('the same listing marked truncated removes nothing', () => {
    const s = run(listed(), entries('src', [dir('src/new')], true))
    expect(Object.keys(rec(s).tree).sort()).toEqual(['', 'src', 'src/old', 'src/old/deep'])
    expect(rec(s).selectedPath).toBe('src/old/deep/y.ts')
  })

  it('pruning a vanished directory removes its descendants too', () => {
    const s = run(listed(), { type: 'PRUNE_MISSING_DIR', cwd: '/w', relativePath: 'src/old' })
    expect(Object.keys(rec(s).tree).sort()).toEqual(['', 'src'])
    expect(rec(s).expandedKeys.has('src/old/deep')).toBe(false)
    expect(rec(s).selectedPath).toBeNull()
  })

  it('a root listing clears a selection whose directory is not listed', () => {
    const restored = run(start(), { type: 'SELECT_PATH', cwd: '/w', path: 'src/a.ts' }, entries('', [dir('src')]))
    expect(rec(restored).selectedPath).toBeNull()
    const kept = run(start(), { type: 'SELECT_PATH', cwd: '/w', path: 'README.md' }, entries('', [file('README.md')]))
    expect(rec(kept).selectedPath).toBe('README.md')
  })

  it('toggling adds and removes; actions for a workspace without a record do nothing', () => {
    const s = run(start(), { type: 'TOGGLE_DIR', cwd: '/w', relativePath: 'a' })
    expect(rec(s).expandedKeys.has('a')).toBe(true)
    expect(rec(run(s, { type: 'TOGGLE_DIR', cwd: '/w', relativePath: 'a' })).expandedKeys.has('a')).toBe(false)
    expect(run(s, { type: 'EXPAND_DIR', cwd: '/other', relativePath: 'a' })).toBe(s)
    expect(run(s, { type: 'EXPAND_DIR', cwd: '/w', relativePath: 'a' })).toBe(s)
  })

  it('a backend reset keeps width and fold', () => {
    const s = run(start(), { type: 'SET_COLLAPSED', collapsed: true }, { type: 'SET_WIDTH', width: 300 }, { type: 'RESET_BACKEND_SCOPED' })
    expect(s).toEqual({ workspaces: {}, currentCwd: null, collapsed: true, panelWidth: 300 })
  })
})

describe('stored workspace state', () => {
  it('keeps expansion and selection only', () => {
    const s = run(start(), entries('', [dir('src')]), { type: 'EXPAND_DIR', cwd: '/w', relativePath: 'src' }, { type: 'SELECT_PATH', cwd: '/w', path: 'src' })
    const text = serializeWorkspaceStates(s.workspaces)
    expect(JSON.parse(text)).toEqual({ '/w': { expandedKeys: ['src'], selectedPath: 'src' } })
    const back = parseStoredWorkspaceStates(text)['/w']
    expect([...back.expandedKeys]).toEqual(['src'])
    expect(back.tree).toEqual({})
  })

  it.each(['', 'x', '[]', '{"/w": null}'])('a stored value of the wrong shape gives no records: %j', (text) => {
    expect(parseStoredWorkspaceStates(text)).toEqual({})
  })

  it.each([
    [null, 260],
    ['900', 500],
    ['100', 160],
    ['300', 300],
    ['NaN', 260],
  ])('stored width %j starts as %d', (stored, expected) => {
    expect(initialWorkspaceWidth(stored)).toBe(expected)
  })

  it.each([
    ['ENOENT: no such file or directory', true],
    ['Error: not a directory', true],
    ['ENOTDIR', true],
    ['EACCES: permission denied', false],
  ])('%s is a missing directory: %s', (text, expected) => {
    expect(isMissingDirectoryError(new Error(text))).toBe(expected)
  })
})
