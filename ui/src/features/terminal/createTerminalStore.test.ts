import { describe, expect, it, vi } from 'vitest'
import { createTerminalStore, PANEL_HEIGHT_KEY, readPanelHeight, type TerminalInfo } from './createTerminalStore'

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  }
}

function setup({ storage = memoryStorage(), height = 900 } = {}) {
  const handlers: Record<string, (data: unknown) => void> = {}
  let next = 0
  const invoke = vi.fn(async (channel: string, params: Record<string, unknown>): Promise<unknown> => {
    if (channel === 'terminal.create') return { terminalId: `t${++next}`, cwd: params.cwd, title: `T${next}`, pid: 7 }
    return null
  })
  const store = createTerminalStore({
    invoke,
    on: (channel, handler) => void (handlers[channel] = handler),
    storage,
    innerHeight: () => height,
  })
  const ids = (cwd?: string) =>
    store
      .getState()
      .terminals.filter((t) => cwd === undefined || t.cwd === cwd)
      .map((t) => t.terminalId)
  return { store, invoke, handlers, storage, ids }
}

vi.spyOn(console, 'info').mockImplementation(() => {})
vi.spyOn(console, 'warn').mockImplementation(() => {})

describe('terminal store', () => {
  it('creates terminals with the exact request, keeps extra fields, and shows the panel', async () => {
    const { store, invoke } = setup()
    await store.createTerminal('/a')
    expect(invoke).toHaveBeenCalledWith('terminal.create', { cwd: '/a' })
    const s = store.getState()
    expect(s.terminals).toEqual([{ terminalId: 't1', cwd: '/a', title: 'T1', pid: 7 }])
    expect(s.activeTerminalPerCwd).toEqual({ '/a': 't1' })
    expect(s.panelVisiblePerCwd).toEqual({ '/a': true })
    expect(s.activeCwd).toBe('/a')
  })

  it('closing the active terminal activates the last one left, not a neighbour', async () => {
    const { store, ids } = setup()
    for (let i = 0; i < 3; i++) await store.createTerminal('/a')
    store.setActiveTerminal('t1')
    await store.closeTerminal('t1')
    expect(store.getState().activeTerminalPerCwd['/a']).toBe('t3')
    store.setActiveTerminal('t3')
    await store.closeTerminal('t2')
    expect(store.getState().activeTerminalPerCwd['/a']).toBe('t3')
    await store.closeTerminal('t3')
    expect(ids()).toEqual([])
    expect(store.getState().activeTerminalPerCwd).toEqual({})
    expect(store.getState().panelVisiblePerCwd).toEqual({})
    await store.createTerminal('/a')
    expect(store.getState().panelVisiblePerCwd).toEqual({ '/a': true })
  })

  it('a failed close keeps the terminal and rejects', async () => {
    const { store, invoke, ids } = setup()
    await store.createTerminal('/a')
    invoke.mockRejectedValueOnce(new Error('Bridge not connected'))
    await expect(store.closeTerminal('t1')).rejects.toThrow('Bridge not connected')
    expect(ids()).toEqual(['t1'])
  })

  it('togglePanel: nothing for a hidden panel without terminals, else flips', async () => {
    const { store } = setup()
    store.setActiveCwd('/a')
    store.togglePanel()
    expect(store.getState().panelVisiblePerCwd).toEqual({})
    await store.createTerminal('/a')
    store.togglePanel()
    expect(store.getState().panelVisiblePerCwd['/a']).toBe(false)
    store.togglePanel()
    expect(store.getState().panelVisiblePerCwd['/a']).toBe(true)
  })

  it('setActiveCwd does not notify for the same value', () => {
    const { store } = setup()
    const listener = vi.fn()
    store.subscribe(listener)
    store.setActiveCwd('/a')
    store.setActiveCwd('/a')
    expect(listener).toHaveBeenCalledTimes(1)
  })

  it('exit marks the record; unknown ids change nothing', async () => {
    const { store, handlers } = setup()
    await store.createTerminal('/a')
    const before = store.getState()
    handlers['terminal.onExit']({ terminalId: 'nope', exitCode: 1 })
    expect(store.getState()).toBe(before)
    handlers['terminal.onExit']({ terminalId: 't1', exitCode: 0 })
    expect(store.getState().terminals[0]).toMatchObject({ exited: true, exitCode: 0 })
  })

  it('a list event resyncs active terminals and visibility', async () => {
    const { store, handlers } = setup()
    await store.createTerminal('/a')
    await store.createTerminal('/b')
    store.setActiveCwd('/c')
    handlers['terminal.onExit']({ terminalId: 't1', exitCode: 2 })
    store.setActiveCwd('/a')
    store.hidePanel()
    const list: TerminalInfo[] = [
      { terminalId: 'x1', cwd: '/a', title: 'X1' },
      { terminalId: 't1', cwd: '/a', title: 'again' },
      { terminalId: 'x2', cwd: '/d', title: 'X2' },
    ]
    handlers['terminal.onList']({ terminals: list })
    const s = store.getState()
    expect(s.terminals).toEqual(list)
    expect(s.terminals[1].exited).toBeUndefined()
    expect(s.activeTerminalPerCwd).toEqual({ '/a': 't1', '/d': 'x2' })
    expect(s.panelVisiblePerCwd).toEqual({ '/a': true, '/d': true })
    expect(s.activeCwd).toBe('/a')
  })

  it('a list event without a list, or with unusable records, loses nothing else', async () => {
    const { store, handlers, ids } = setup()
    await store.createTerminal('/a')
    handlers['terminal.onList']({})
    handlers['terminal.onList'](null)
    expect(ids()).toEqual(['t1'])
    handlers['terminal.onList']({
      terminals: [null, 5, { cwd: '/a' }, { terminalId: 't1', cwd: '/a', title: 'a' }, { terminalId: 't1', cwd: '/b', title: 'dup' }],
    })
    expect(store.getState().terminals).toEqual([{ terminalId: 't1', cwd: '/a', title: 'a' }])
  })

  it.each([
    [50, 900, 120],
    [1000, 900, 540],
    [300, 150, 120],
    [Number.NaN, 900, 250],
  ])('setPanelHeight(%s) in a %s px window gives %s and stores it', (requested, height, expected) => {
    const { store, storage } = setup({ height })
    store.setPanelHeight(requested)
    expect(store.getState().panelHeight).toBe(expected)
    expect(storage.data.get(PANEL_HEIGHT_KEY)).toBe(String(expected))
  })

  it.each([
    [undefined, 250],
    ['', 250],
    ['80', 120],
    ['900', 900],
    ['312.5', 312.5],
    ['abc', 250],
    ['Infinity', 250],
  ])('a stored height of %s starts the panel at %s', (stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [PANEL_HEIGHT_KEY]: stored })
    expect(readPanelHeight(storage)).toBe(expected)
  })

  it('a storage that throws gives the default and still changes the height', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
      removeItem: () => {},
    }
    const { store } = setup({ storage: broken as never })
    expect(store.getState().panelHeight).toBe(250)
    store.setPanelHeight(300)
    expect(store.getState().panelHeight).toBe(300)
  })

  it('clearBackendScopedState forgets terminals, keeps the height', async () => {
    const { store } = setup()
    store.setPanelHeight(333)
    await store.createTerminal('/a')
    store.clearBackendScopedState()
    expect(store.getState()).toEqual({ terminals: [], activeTerminalPerCwd: {}, panelVisiblePerCwd: {}, activeCwd: null, panelHeight: 333 })
  })

  it('concurrent creations each append their own terminal', async () => {
    const { store, ids } = setup()
    await Promise.all([store.createTerminal('/a'), store.createTerminal('/b')])
    expect(ids().sort()).toEqual(['t1', 't2'])
  })
})
