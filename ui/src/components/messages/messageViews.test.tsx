import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { ErrorBoundary } from '../ErrorBoundary'
import { bridge } from '../../lib/protocol'
import { appStore, type ChatMessage, type ContentBlock, type PermissionRequest, type ToolUseBlock } from '../../store'
import { ChatMessageView } from './ChatMessageView'
import { PermissionProvider } from './PermissionProvider'
import { PermissionRequestPanel } from './PermissionRequestPanel'
import { selectFooterPermissions, classifyPermission, type ChatPermissionRequest } from './permissionModel'
import { SessionInitErrorBanner } from './SessionInitErrorBanner'
import { loadMarkdown, PathOpeningProvider } from '../markdown'

// The renderer loads behind the first screen in the app; here it is in before the first draw.
beforeAll(() => loadMarkdown())

interface Frame {
  id: string
  channel: string
  params?: Record<string, unknown>
}
const sent: Frame[] = []
const respond = vi.fn()

beforeEach(() => {
  sent.length = 0
  respond.mockReset()
  bridge.attach((text) => sent.push(JSON.parse(text)))
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  act(() => {
    appStore.actions.resetBackendScopedState()
    bridge.handleIncoming({ kind: 'event', channel: 'session.onListUpdated', data: { sessions: [{ sessionId: 's1' }] } })
    appStore.actions.setActiveSession('s1')
  })
  sent.length = 0
})
afterEach(() => {
  cleanup()
  bridge.detach()
})

const tool = (id: string, extra: Partial<ToolUseBlock> = {}): ToolUseBlock => ({
  type: 'tool_use',
  id,
  name: 'Bash',
  kind: 'execute',
  inputComplete: true,
  content: [],
  locations: [],
  ...extra,
})
const assistant = (content: ContentBlock[], extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: 'm1',
  role: 'assistant',
  content,
  timestamp: 1,
  isStreaming: false,
  ...extra,
})

function view(message: ChatMessage, permissions: PermissionRequest[] = []) {
  return render(
    <PermissionProvider permissions={permissions} activeSessionId="s1" onRespond={respond}>
      <ChatMessageView message={message} />
    </PermissionProvider>,
  )
}

const request = (requestId: string, toolCallId?: string, sessionId = 's1'): ChatPermissionRequest => ({
  requestId,
  sessionId,
  toolCall: { toolCallId, title: 'Run ls', content: 'ls -la' },
  options: [
    { optionId: 'o1', name: 'Allow', kind: 'allow_once' },
    { optionId: 'o2', name: 'Always', kind: 'allow_always' },
    { optionId: 'o3', name: 'Deny', kind: 'reject_once' },
  ],
})

describe('message bubble', () => {
  it('renders Markdown with a cursor while streaming, never raw HTML', () => {
    const { container, rerender } = view(
      assistant([{ type: 'text', text: '# Title\n\n**bold** <img src=x onerror=alert(1)>\n\n```js\nconst a = 1\n```' }], { isStreaming: true }),
    )
    expect(container.querySelector('h1')?.textContent).toBe('Title')
    expect(container.querySelector('strong')?.textContent).toContain('bold')
    expect(container.querySelector('img')).toBeNull()
    expect(container.querySelector('[data-code-block]')?.textContent).toContain('const a = 1')
    expect(container.querySelector('[data-streaming-cursor]')?.textContent).toBe('▮')
    rerender(
      <PermissionProvider permissions={[]} activeSessionId="s1" onRespond={respond}>
        <ChatMessageView message={assistant([{ type: 'text', text: 'done' }])} />
      </PermissionProvider>,
    )
    expect(container.querySelector('[data-streaming-cursor]')).toBeNull()
  })

  it.each([
    [{ type: 'cron' }, 'Scheduled'],
    [{ type: 'cron', label: 'Nightly' }, 'Nightly'],
    [{ type: 'unknown-kind' }, 'unknown-kind'],
  ])('shows the source pill of %o', (source, text) => {
    view({ id: 'u', role: 'user', content: [{ type: 'text', text: 'hi' }], timestamp: 1, isStreaming: false, source })
    expect(screen.getByText(text)).toBeTruthy()
  })

  it('retries a failed user message under its id', () => {
    const failed: ChatMessage = { id: 'u1', role: 'user', content: [{ type: 'text', text: 'hello' }], timestamp: 1, isStreaming: false }
    act(() => {
      appStore.actions.mergeHistoryIntoSession('s1', [failed])
      appStore.actions.markMessageError('s1', 'u1', 'Bridge not connected')
    })
    view(appStore.getState().messages.s1[0])
    fireEvent.click(screen.getByText('Failed to send, tap to retry'))
    expect(sent.map((f) => [f.channel, f.params?.messageId])).toEqual([['chat.send', 'u1']])
  })

  it('drops images that are not image payloads and shows thoughts collapsed', () => {
    const { container } = view(
      assistant([
        { type: 'image', mediaType: 'text/html', data: 'PHNjcmlwdD4=' },
        { type: 'image', mediaType: 'image/png', data: 'iVBORw0KGgo=' },
        { type: 'thought', text: 'secret plan' },
      ]),
    )
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['data:image/png;base64,iVBORw0KGgo='])
    expect(screen.queryByText('secret plan')).toBeNull()
    fireEvent.click(screen.getByText('Thinking'))
    expect(screen.getByText('secret plan')).toBeTruthy()
  })
})

describe('tool calls', () => {
  it('groups calls, opens a group while calls run and closes it when all have a status', () => {
    const running = assistant([tool('a', { status: undefined }), tool('b', { status: 'completed' })], { isStreaming: true })
    const { container, rerender } = view(running)
    expect(container.querySelectorAll('[data-tool-group]')).toHaveLength(1)
    expect(container.querySelectorAll('[data-tool-call]')).toHaveLength(2)
    const done = assistant([tool('a', { status: 'completed' }), tool('b', { status: 'completed' })], { isStreaming: true })
    rerender(
      <PermissionProvider permissions={[]} activeSessionId="s1" onRespond={respond}>
        <ChatMessageView message={done} />
      </PermissionProvider>,
    )
    expect(container.querySelectorAll('[data-tool-call]')).toHaveLength(0)
  })

  it('cuts text output at 50 lines and fetches the full output once', async () => {
    const text = Array.from({ length: 120 }, (_, i) => `row ${i}`).join('\n')
    const block = tool('t1', {
      status: 'completed',
      rawInput: JSON.stringify({ command: 'seq 120' }),
      content: [{ type: 'content', content: { type: 'text', text }, truncated: true, originalSize: 2048 }],
    })
    const { container } = view(assistant([block]))
    expect(screen.getByText('$ seq 120')).toBeTruthy()
    fireEvent.click(screen.getByText('$ seq 120'))
    expect(screen.getByText('Show more (70 more lines)')).toBeTruthy()
    fireEvent.click(screen.getByText('Show full output (2 KB)'))
    expect(screen.getByText('Loading full output…')).toBeTruthy()
    expect(sent.at(-1)).toMatchObject({ channel: 'chat.getToolContent', params: { sessionId: 's1', messageId: 'm1', toolCallId: 't1' } })
    await act(async () => bridge.handleIncoming({ kind: 'response', id: sent.at(-1)!.id, error: 'gone' }))
    expect(screen.getByText('Failed to load full output: gone')).toBeTruthy()
    fireEvent.click(screen.getByText('Show full output (2 KB)'))
    await act(async () =>
      bridge.handleIncoming({
        kind: 'response',
        id: sent.at(-1)!.id,
        result: { content: [{ type: 'content', content: { type: 'text', text: 'all of it' } }] },
      }),
    )
    expect(container.textContent).toContain('all of it')
    expect(screen.queryByText(/Show full output/)).toBeNull()
  })

  it('names a group by its count and kinds, and tells whether it is open', () => {
    const { container } = view(
      assistant([
        tool('a', { status: 'completed' }),
        tool('b', { kind: 'read', name: 'Read', status: 'completed' }),
        tool('c', { kind: 'fetch', name: 'WebFetch', status: 'completed' }),
      ]),
    )
    const header = screen.getByRole('button', { name: '3 tool calls: Run, Read, WebFetch' })
    expect(header.getAttribute('aria-expanded')).toBe('false')
    expect(header.textContent).toContain('3 tool calls: Run, Read, WebFetch')
    fireEvent.click(header)
    expect(header.getAttribute('aria-expanded')).toBe('true')
    expect(container.querySelectorAll('[data-tool-call]')).toHaveLength(3)
  })

  it.each([
    ['/home/u/proj/src/components/settings/Tab.tsx', 'src/components/settings/', 'Tab.tsx'],
    ['/home/u/other/notes.md', '/home/u/other/', 'notes.md'],
    ['/home/u/proj/README.md', null, 'README.md'],
  ])('shows the path %s relative to the chat folder, the name apart', (path, dir, name) => {
    const opening = {
      openFilePath: vi.fn(() => Promise.resolve()),
      openPathFromText: vi.fn(() => Promise.resolve()),
      openWebPreview: null,
      cwd: '/home/u/proj',
    }
    const { container } = render(
      <PathOpeningProvider value={opening}>
        <PermissionProvider permissions={[]} activeSessionId="s1" onRespond={respond}>
          <ChatMessageView
            message={assistant([tool('r', { name: 'Read', kind: 'read', status: 'completed', rawInput: JSON.stringify({ file_path: path }) })])}
          />
        </PermissionProvider>
      </PathOpeningProvider>,
    )
    expect(container.querySelector('[data-part=dir]')?.textContent ?? null).toBe(dir)
    expect(container.querySelector('[data-part=name]')?.textContent).toBe(name)
    fireEvent.click(container.querySelector('[data-part=name]')!)
    expect(opening.openFilePath).toHaveBeenCalledWith(path)
  })

  it('shows a diff with its counts and survives malformed items', () => {
    const block = tool('t1', {
      name: 'Edit',
      kind: 'edit',
      status: 'completed',
      content: [null, 7, 'text', { type: 'diff', path: '/p/a.ts', oldText: 'one\n', newText: 'two\n' }, { type: 'content', content: null }],
    })
    const { container } = view(assistant([block]))
    fireEvent.click(container.querySelector('[data-tool-call] > div')!)
    expect(screen.getByText('+1')).toBeTruthy()
    expect(screen.getByText('-1')).toBeTruthy()
  })
})

describe('permission placement', () => {
  it('puts a tool request inline, opens its group and answers from its buttons', () => {
    const message = assistant([tool('t1'), tool('t2', { status: 'completed' })])
    const { container } = view(message, [request('r1', 't1'), request('r2', 't1', 's2')])
    expect(container.querySelector('[data-permission-request="r1"]')).toBeTruthy()
    expect(container.querySelector('[data-permission-request="r2"]')).toBeNull()
    expect(screen.getByText('Enter')).toBeTruthy()
    fireEvent.click(screen.getByText('Deny'))
    expect(respond).toHaveBeenCalledWith('r1', 'o3')
  })

  it('puts a request without a tool call into every plan block', () => {
    const plan: ContentBlock = {
      type: 'plan',
      items: [
        { content: 'step one', status: 'completed' },
        { content: 'step two', status: 'in_progress' },
      ],
    }
    const { container } = view(assistant([plan, { type: 'text', text: 'x' }, plan]), [request('r1')])
    expect(container.querySelectorAll('[data-plan-request="r1"]')).toHaveLength(2)
    expect(screen.getAllByText('Plan (awaiting approval)')).toHaveLength(2)
    expect(screen.getAllByText('✓')).toHaveLength(2)
  })

  it('shows the first footer request with the count of the others', () => {
    const classified = [request('a', 'x1'), request('b', 'x2'), request('c')].map(classifyPermission)
    const footer = selectFooterPermissions(classified, [])
    render(<PermissionRequestPanel permissions={footer} onRespond={respond} />)
    expect(screen.getByText('+2 more pending')).toBeTruthy()
    expect(screen.getByText('Run ls')).toBeTruthy()
    fireEvent.click(screen.getByText('Allow'))
    expect(respond).toHaveBeenCalledWith('a', 'o1')
  })
})

describe('backend values of a wrong shape', () => {
  const odd = { nested: true } as unknown as string
  // Each case renders a view with one field that is not text; it must draw, with the fallback.
  it.each<[string, () => ReturnType<typeof render>, string]>([
    [
      'a plan status named like an object member',
      () => view(assistant([{ type: 'plan', items: [{ content: 'Step', status: 'constructor' }] } as ContentBlock])),
      '•',
    ],
    [
      'an error detail that is an object, opened',
      () => {
        const drawn = view(assistant([{ type: 'text', text: 'x' }], { error: 'Failed', errorDetail: odd }))
        const details = screen.queryByText('Details')
        if (details) fireEvent.click(details)
        return drawn
      },
      'Failed',
    ],
    [
      'a source label that is an object',
      () => view({ id: 'u', role: 'user', content: [{ type: 'text', text: 'hi' }], timestamp: 1, isStreaming: false, source: { type: 'cron', label: odd } }),
      'Scheduled',
    ],
    ['a tool name that is an object', () => view(assistant([tool('t1', { name: odd, kind: 'other', status: 'completed' })])), 'Done'],
    [
      'a permission title and option name that are objects',
      () =>
        render(
          <PermissionRequestPanel
            permissions={[
              classifyPermission({
                requestId: 'p',
                sessionId: 's1',
                toolCall: { title: odd },
                options: [{ optionId: 'o', name: odd, kind: 'allow_once' }],
              } as ChatPermissionRequest),
            ]}
            onRespond={respond}
          />,
        ),
      'Permission Request',
    ],
  ])('%s', (_name, draw, text) => {
    const { container } = draw()
    expect(container.textContent).toContain(text)
    expect(container.textContent).not.toContain('[object Object]')
  })
})

describe('session error banner', () => {
  it('continues once at a time and shows a failure, reset by another session', async () => {
    const { rerender } = render(<SessionInitErrorBanner sessionId="s1" errorReason="lost_context" />)
    fireEvent.click(screen.getByText('Continue from scratch'))
    fireEvent.click(screen.getByText('Continuing...'))
    expect(sent.filter((f) => f.channel === 'session.continueFromLostContext')).toHaveLength(1)
    await act(async () => bridge.handleIncoming({ kind: 'response', id: sent.at(-1)!.id, error: 'nope' }))
    expect(screen.getByText('Could not continue from scratch: nope')).toBeTruthy()
    expect(screen.getByText('Continue from scratch')).toBeTruthy()
    rerender(<SessionInitErrorBanner sessionId="s2" errorReason="lost_context" />)
    expect(screen.queryByText(/Could not continue/)).toBeNull()
  })

  it('shows the init error for other failures', () => {
    render(<SessionInitErrorBanner sessionId="s1" error="agent crashed" />)
    expect(screen.getByText('Session initialization failed. Try reloading the session.')).toBeTruthy()
    expect(screen.getByText('agent crashed')).toBeTruthy()
    expect(screen.queryByText('Continue from scratch')).toBeNull()
  })
})

describe('ErrorBoundary', () => {
  it('shows the error of a throwing child and renders it again on "Try again"', () => {
    let fail = true
    function Child() {
      if (fail) throw new Error('render broke')
      return <div>fine now</div>
    }
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    )
    expect(screen.getByText('Something went wrong')).toBeTruthy()
    expect(screen.getByText('render broke')).toBeTruthy()
    fail = false
    fireEvent.click(screen.getByText('Try again'))
    expect(screen.getByText('fine now')).toBeTruthy()
  })
})
