import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState, type ComponentProps, type ReactElement } from 'react'
import { TooltipProvider } from '../../../components/ui'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { chatTabsStore } from '../tabs/chatTabsStore'
import { GroupList, type ListTexts } from './GroupList'
import { orderSessions, SessionFilter, type SidebarSession } from './sidebarRules'

const texts: ListTexts = {
  row: { channel: 'Channel', deleteChat: 'Delete chat', members: (n) => `${n} members` },
  otherGroup: 'Other',
  newChat: 'New chat',
  showLess: 'Show less',
  showMore: (n) => `Show ${n} more...`,
  age: (key, n) => `${key}:${n}`,
}

// Two folders of ten; the alpha folder is the newer, so it comes first.
const sessions: SidebarSession[] = [
  ...Array.from({ length: 10 }, (_, i) => ({ sessionId: `a${i}`, cwd: '/w/alpha', title: `Alpha ${i}`, updatedAt: 10_000 - i })),
  ...Array.from({ length: 10 }, (_, i) => ({ sessionId: `b${i}`, cwd: '/w/beta', title: `Beta ${i}`, updatedAt: 5_000 - i })),
]
const titleOf = new Map(sessions.map((s) => [s.sessionId, s.title as string]))
const filter = new SessionFilter(orderSessions(sessions, new Set(), 'b3'), new Set())

// What every list here shares; each case sets what it is about.
const quiet = (): ComponentProps<typeof GroupList> => ({
  scrollParent: null,
  groups: filter.groups(''),
  filtering: false,
  folded: new Set(),
  expanded: new Set(),
  setFolded: () => {},
  setExpanded: () => {},
  activeSessionId: 'b3',
  texts,
  onSwitch: () => {},
  askDelete: () => {},
  onRename: () => {},
  onCreateSessionInWorkspace: () => {},
})

// The page's root gives every tooltip its provider.
const inPage = (list: ReactElement) => <TooltipProvider delayDuration={0}>{list}</TooltipProvider>

afterEach(() => {
  cleanup()
  chatTabsStore.clearAll()
})

function mount() {
  const handlers = { onSwitch: vi.fn(), askDelete: vi.fn(), onRename: vi.fn(), onCreateSessionInWorkspace: vi.fn() }
  const list = (query: string) => <GroupList {...quiet()} groups={filter.groups(query)} filtering={query.trim() !== ''} {...handlers} />
  const view = render(inPage(list('')))
  const rows = () => [...view.container.querySelectorAll<HTMLElement>('[data-testid=sidebar-row]')]
  const row = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid=sidebar-row][data-session-id="${id}"]`)!
  return { ...handlers, view, rows, row, show: (query: string) => view.rerender(inPage(list(query))) }
}

// What a row shows must be its own session's: title, folder, status and selection.
function expectHonest(rows: HTMLElement[]) {
  for (const r of rows) {
    const id = r.dataset.sessionId!
    expect(r.querySelector('[data-row-title]')?.textContent).toBe(titleOf.get(id))
    expect(r.dataset.cwd).toBe(id.startsWith('a') ? '/w/alpha' : '/w/beta')
    expect(r.dataset.status).toBe(id === 'b1' ? 'open' : 'idle')
    expect(r.className.includes('bg-accent ')).toBe(id === 'b3')
  }
}

describe('the list as the filter changes', () => {
  it('redraws headers and rows in place, each showing its own session, and acts on the session shown', () => {
    act(() => chatTabsStore.openTab('/w/beta', 'b1'))
    const m = mount()
    const headers = () => [...m.view.container.querySelectorAll<HTMLElement>('[data-testid=sidebar-group]')]
    expect(headers().map((h) => h.dataset.cwd)).toEqual(['/w/alpha', '/w/beta'])
    expect(m.rows().map((r) => r.dataset.sessionId)).toEqual(['a0', 'a1', 'a2', 'a3', 'a4', 'b3', 'b0', 'b1', 'b2', 'b4'])
    expectHonest(m.rows())
    const elements = new Set(m.view.container.querySelectorAll('*'))

    // The beta folder moves up to the first header's place, its rows into the alpha rows' places.
    m.show('beta')
    expect(headers().map((h) => [h.dataset.cwd, h.querySelector('[data-testid=group-count]')?.textContent])).toEqual([['/w/beta', '10']])
    expect(m.rows().map((r) => r.dataset.sessionId)).toEqual(['b3', 'b0', 'b1', 'b2', 'b4', 'b5', 'b6', 'b7', 'b8', 'b9'])
    expectHonest(m.rows())
    // No row is new, not even the one in the alpha folder's show-more place.
    expect(
      m
        .rows()
        .filter((r) => !elements.has(r))
        .map((r) => r.dataset.sessionId),
    ).toEqual([])
    // No leftover rows, headers or show-more buttons stand hidden in the list.
    expect(m.view.container.querySelectorAll('[hidden], button, [data-more]').length).toBe(0)

    // One match per folder: the second header takes the place of a row.
    m.show('9')
    expect(headers().map((h) => h.dataset.cwd)).toEqual(['/w/alpha', '/w/beta'])
    expect(m.rows().map((r) => r.dataset.sessionId)).toEqual(['a9', 'b9'])
    expectHonest(m.rows())
    expect(headers().every((h) => elements.has(h))).toBe(true)

    m.show('beta')
    fireEvent.click(m.row('b5').querySelector('[data-row-title]')!)
    fireEvent.keyDown(m.row('b7'), { key: 'Enter' })
    expect(m.onSwitch.mock.calls).toEqual([['b5'], ['b7']])
    fireEvent.pointerOver(m.row('b2'))
    fireEvent.click(m.row('b2').querySelector('button')!)
    expect(m.askDelete.mock.calls.map(([s]) => s.sessionId)).toEqual(['b2'])

    // Back to all folders: every row shows its own session again, and the hover's delete button
    // stays with the session it was shown for.
    m.show('')
    expectHonest(m.rows())
    expect(
      m
        .rows()
        .filter((r) => r.querySelector('button'))
        .map((r) => r.dataset.sessionId),
    ).toEqual(['b2'])
    expect(m.view.getAllByText(/^Show 5 more/).length).toBe(2)
  })

  it('draws the rows in view when a new filter leaves the list shorter than where the view stood', () => {
    const many = Array.from({ length: 3000 }, (_, i) => ({ sessionId: `m${i}`, cwd: `/w/p${i % 3}`, title: `Match ${i}`, updatedAt: 100_000 - i }))
    const deep = new SessionFilter(orderSessions(many, new Set(), null), new Set())
    // A scrolled list of 25 rows' height, far down the 3000 matches. The browser moves a view that
    // the shorter list leaves past its end, and reports it only with the next frame's scroll event.
    const scroller = document.createElement('div')
    let scrollTop = 90_000
    Object.defineProperty(scroller, 'clientHeight', { value: 800 })
    Object.defineProperty(scroller, 'scrollTop', { get: () => scrollTop })
    const list = (query: string) => (
      <GroupList {...quiet()} scrollParent={scroller} groups={deep.groups(query)} filtering={query !== ''} activeSessionId={null} />
    )
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    )
    const view = render(inPage(list('match')))
    const rows = () => view.container.querySelectorAll('[data-testid=sidebar-row]').length
    expect(rows()).toBeGreaterThan(0)
    scrollTop = 0
    view.rerender(inPage(list('')))
    expect(rows()).toBe(15)
    vi.unstubAllGlobals()
  })

  it('keeps a rename with its session while the filter moves the session to another place', () => {
    const m = mount()
    fireEvent.doubleClick(m.row('a2').querySelector('[data-row-title]')!)
    const field = () => m.view.container.querySelector('input')!
    expect(field().closest<HTMLElement>('[data-testid=sidebar-row]')?.dataset.sessionId).toBe('a2')
    fireEvent.change(field(), { target: { value: 'Renamed' } })

    m.show('2')
    expect(m.rows().map((r) => r.dataset.sessionId)).toEqual(['a2', 'b2'])
    m.show('a')
    expect(field().closest<HTMLElement>('[data-testid=sidebar-row]')?.dataset.sessionId).toBe('a2')
    expect(field().value).toBe('Renamed')
    expect(m.view.container.querySelectorAll('input').length).toBe(1)
    fireEvent.keyDown(field(), { key: 'Enter' })
    expect(m.onRename.mock.calls.map(([s, title]) => [s.sessionId, title])).toEqual([['a2', 'Renamed']])
  })

  it('renames the chat whose title got the first click of a double click, even when that click re-sorts the list', () => {
    const list = (active: string) => (
      <GroupList {...quiet()} groups={new SessionFilter(orderSessions(sessions, new Set(), active), new Set()).groups('')} activeSessionId={active} />
    )
    const view = render(inPage(list('a0')))
    const title = view.container.querySelector('[data-testid=sidebar-row][data-session-id="a3"] [data-row-title]')!
    fireEvent.mouseDown(title, { detail: 1 })
    fireEvent.click(title, { detail: 1 })
    // The click made a3 active: it moves to the top and another chat is drawn where it was.
    view.rerender(inPage(list('a3')))
    const under = title.closest<HTMLElement>('[data-testid=sidebar-row]')!
    expect(under.dataset.sessionId).not.toBe('a3')
    fireEvent.mouseDown(title, { detail: 2 })
    fireEvent.doubleClick(title, { detail: 2 })
    const field = view.container.querySelector('input')!
    expect(field.closest<HTMLElement>('[data-testid=sidebar-row]')?.dataset.sessionId).toBe('a3')
    expect(field.value).toBe('Alpha 3')
  })

  it('opens and closes a folder from its show-more button and folds it from its header, by click, Enter and Space', () => {
    function Stateful() {
      const [folded, setFolded] = useState<ReadonlySet<string>>(new Set())
      const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set())
      return <GroupList {...quiet()} folded={folded} expanded={expanded} setFolded={setFolded} setExpanded={setExpanded} />
    }
    const view = render(inPage(<Stateful />))
    const alphaRows = () => view.container.querySelectorAll('[data-testid=sidebar-row][data-cwd="/w/alpha"]').length
    const more = () => view.container.querySelector<HTMLElement>('[data-cwd="/w/alpha"] > [data-more]')!
    expect([alphaRows(), more().textContent, more().getAttribute('role')]).toEqual([5, 'Show 5 more...', 'button'])
    fireEvent.click(view.getAllByText('Show 5 more...')[0])
    expect([alphaRows(), more().textContent]).toEqual([10, 'Show less'])
    fireEvent.keyDown(more(), { key: 'Enter' })
    expect(alphaRows()).toBe(5)
    fireEvent.keyDown(more(), { key: ' ' })
    expect(alphaRows()).toBe(10)
    fireEvent.keyDown(view.container.querySelector('[data-testid=sidebar-group][data-cwd="/w/alpha"] > [role=button]')!, { key: 'Enter' })
    expect([alphaRows(), view.container.querySelector('[data-cwd="/w/alpha"] > [data-more]')]).toEqual([0, null])
  })
})

describe('tooltips', () => {
  const room: SidebarSession = {
    sessionId: 'c1',
    kind: 'channel',
    channelId: 'ch1',
    channelName: 'Team room',
    memberCount: 3,
    cwd: '/w/alpha',
    updatedAt: 20_000,
  }
  const withRoom = new SessionFilter(orderSessions([...sessions, room], new Set(), 'b3'), new Set())
  const rowOf = (view: ReturnType<typeof render>, id: string) =>
    view.container.querySelector<HTMLElement>(`[data-testid=sidebar-row][data-session-id="${id}"]`)!
  const header = (view: ReturnType<typeof render>, cwd: string) =>
    view.container.querySelector<HTMLElement>(`[data-testid=sidebar-group][data-cwd="${cwd}"] > [role=button]`)!

  it('a name keeps its element when its row or header comes under the pointer, so a press on it still clicks', () => {
    const m = mount()
    const title = m.row('a1').querySelector('[data-row-title]')!
    const folder = m.view.container.querySelector('[data-testid=sidebar-group][data-cwd="/w/beta"] > [role=button] > span.truncate')!
    fireEvent.pointerOver(title)
    fireEvent.pointerOver(folder)
    expect([title.isConnected, folder.isConnected]).toEqual([true, true])
    expect(m.row('a1').querySelector('[data-row-title]')).toBe(title)
  })

  // Where the pointer rests (a row or header first, which makes what it shows on hover), and what
  // the element it then moves on shows.
  it.each<[string, (v: ReturnType<typeof render>) => HTMLElement, (v: ReturnType<typeof render>) => HTMLElement, string]>([
    ['a title', (v) => rowOf(v, 'a1'), (v) => rowOf(v, 'a1').querySelector('[data-row-title]')!, 'Alpha 1'],
    ['a channel title', (v) => rowOf(v, 'c1'), (v) => rowOf(v, 'c1').querySelector('[data-row-title]')!, 'Team room\n3 members'],
    ['the delete button', (v) => rowOf(v, 'a1'), (v) => rowOf(v, 'a1').querySelector('button')!, 'Delete chat'],
    ['a folder name', (v) => header(v, '/w/beta'), (v) => header(v, '/w/beta').querySelector('span.truncate')!, '/w/beta'],
  ])("%s shows the kit's tooltip, and nothing in the list the browser's", async (_name, rest, target, text) => {
    const view = render(inPage(<GroupList {...quiet()} groups={withRoom.groups('')} expanded={new Set(['/w/alpha'])} />))
    fireEvent.pointerOver(rest(view))
    fireEvent.pointerOver(target(view))
    fireEvent.pointerMove(target(view))
    expect((await screen.findByRole('tooltip')).textContent).toBe(text)
    expect([...view.container.querySelectorAll('[title]')].map((e) => e.getAttribute('title'))).toEqual([])
  })
})
