import { act, cleanup, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { i18n } from '../../lib/i18n'
import { appStore } from '../../store'
import { scriptBridge, type ScriptedBridge } from '../../testing/scriptedBridge'
import builtinManifests from '../../../../testing/fake-sidecar/areas/mcpManifests.json'
import { McpServerList } from './McpServerList'
import { McpServerPage } from './McpServerPage'

Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

let peer: ScriptedBridge
let router: ReturnType<typeof createMemoryRouter>

const feishu = builtinManifests.find((m) => m.name === 'feishu')!
// The test backend's Feishu, with an optional field that the form must not wait for.
const MANIFESTS = [{ ...feishu, configSchema: [...feishu.configSchema, { key: 'note', label: 'Note', type: 'text', required: false }] }]

function servers(list: unknown[]) {
  peer.emit('mcp.onServers', { servers: list })
}

function mount(entry = '/settings') {
  router = createMemoryRouter(
    [
      { path: '/settings', element: <McpServerList /> },
      { path: '/mcp/:name', element: <McpServerPage /> },
    ],
    { initialEntries: [entry] },
  )
  render(<RouterProvider router={router} />)
}

const path = () => router.state.location.pathname + router.state.location.search

beforeEach(() => {
  peer = scriptBridge()
  act(() => appStore.actions.updateMcpManifests(MANIFESTS))
})

afterEach(async () => {
  cleanup()
  peer.detach()
  act(() => {
    appStore.actions.updateMcpServers([])
    appStore.actions.updateMcpManifests([])
  })
  vi.restoreAllMocks()
  await i18n.changeLanguage('en-US')
})

describe('McpServerList', () => {
  it.each([
    [
      'en-US',
      {
        empty: "No custom MCP servers. Add one to extend your agent's capabilities.",
        add: 'Add MCP Server',
        builtIn: 'Built-in',
        custom: 'Custom',
        feishu: 'Feishu',
        invalid: 'Invalid config',
        from: 'From Agent',
        import: 'Import',
      },
    ],
    [
      'zh-CN',
      {
        empty: '暂无自定义 MCP 服务器。添加一个来扩展智能体的能力。',
        add: '添加 MCP 服务器',
        builtIn: '内置',
        custom: '自定义',
        feishu: '飞书',
        invalid: '配置异常',
        from: '来自智能体',
        import: '导入',
      },
    ],
  ])('in %s: refreshes, groups, toggles with a busy mark and imports', async (language, text) => {
    await i18n.changeLanguage(language)
    mount()
    expect(peer.requests('mcp.list')).toHaveLength(1)
    expect(screen.getByText(text.empty)).toBeTruthy()
    expect(screen.queryByText(text.builtIn)).toBeNull()
    await peer.settle(peer.requests('mcp.list')[0], {
      result: [
        { name: 'feishu', builtin: true, transport: 'stdio', enabled: false, env: {} },
        { name: 'files', transport: 'stdio', enabled: true, command: 'npx' },
        { name: 'broken', transport: 'bogus', enabled: false, validationIssues: [{ kind: 'invalid_transport', value: 'bogus' }] },
        { name: 'found', source: 'agent', transport: 'http', enabled: false },
      ],
    })
    expect(screen.getByText(text.builtIn)).toBeTruthy()
    expect(screen.getByText(text.feishu)).toBeTruthy()
    expect(screen.getByText(text.invalid)).toBeTruthy()
    expect(screen.getByText(text.from)).toBeTruthy()
    expect(document.querySelector('[data-mcp-row="feishu"] [data-dot]')?.getAttribute('data-dot')).toBe('grey')
    expect(document.querySelector('[data-mcp-row="files"] [data-dot]')?.getAttribute('data-dot')).toBe('green')

    // An invalid server that is off cannot be switched on.
    expect((screen.getByRole('switch', { name: 'broken' }) as HTMLButtonElement).disabled).toBe(true)

    await userEvent.click(screen.getByRole('switch', { name: 'files' }))
    expect(peer.params('mcp.toggle')).toEqual([{ name: 'files', enabled: false }])
    expect((screen.getByRole('switch', { name: 'files' }) as HTMLButtonElement).disabled).toBe(true)
    peer.emit('mcp.onProgress', { name: 'files', message: 'Stopping…' })
    expect(screen.getByText('Stopping…')).toBeTruthy()
    await peer.settle(peer.requests('mcp.toggle')[0], { result: null })
    expect((screen.getByRole('switch', { name: 'files' }) as HTMLButtonElement).disabled).toBe(false)

    await userEvent.click(screen.getByRole('button', { name: text.import }))
    expect(peer.params('mcp.import')).toEqual([{ name: 'found' }])
    await userEvent.click(screen.getByRole('button', { name: text.add }))
    expect(path()).toBe('/mcp/_new')
  })

  it('a failed toggle is logged and clears the busy mark; a server name with "/" and spaces opens and returns', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    peer.answer('mcp.toggle', () => {
      throw new Error('cannot start')
    })
    mount()
    servers([{ name: 'a/b c%20', transport: 'stdio', enabled: false, command: 'x' }])
    await userEvent.click(screen.getByRole('switch', { name: 'a/b c%20' }))
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to toggle MCP server:', expect.any(Error)))
    expect((screen.getByRole('switch', { name: 'a/b c%20' }) as HTMLButtonElement).disabled).toBe(false)

    await userEvent.click(screen.getByText('a/b c%20'))
    expect(router.state.location.pathname).toBe('/mcp/a%2Fb%20c%2520')
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('a/b c%20')
    await userEvent.click(screen.getByRole('button', { name: 'Back' }))
    expect(path()).toBe('/settings?tab=integrations')
  })

  it.each(['.', '..', '%', '/', '#', 'a b', '%2E', '../x'])('the server named %j opens, saves under its name and deletes', async (name) => {
    mount()
    servers([{ name, transport: 'stdio', enabled: true, command: 'x' }])
    await userEvent.click(screen.getByText(name))
    expect(screen.getByRole('heading', { name })).toBeTruthy()
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe(name)
    await userEvent.type(screen.getByLabelText('Command'), 'y')
    await userEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(peer.params('mcp.update')).toEqual([{ name, server: { name, transport: 'stdio', enabled: true, command: 'xy' } }])
    await peer.settle(peer.requests('mcp.update')[0], { result: null })
    expect(path()).toBe('/settings?tab=integrations')

    await userEvent.click(screen.getByText(name))
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }))
    expect(peer.params('mcp.remove')).toEqual([{ name }])
    expect(path()).toBe('/settings?tab=integrations')
  })
})

describe('McpServerEditor', () => {
  it('adds a new server and returns only after the backend accepted it', async () => {
    mount('/mcp/_new')
    expect(screen.getByRole('heading', { name: 'Add MCP Server' })).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(screen.getByRole('alert').textContent).toBe('Name is required')
    await userEvent.type(screen.getByLabelText('Name'), 'fs')
    await userEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(screen.getByRole('alert').textContent).toBe('Command is required for stdio transport')
    await userEvent.type(screen.getByLabelText('Command'), 'npx')
    await userEvent.type(screen.getByLabelText('Arguments (space-separated)'), '-y  srv')
    await userEvent.click(screen.getByRole('button', { name: '+ Add' }))
    await userEvent.type(screen.getByLabelText('KEY 1'), 'TOKEN')
    const value = screen.getByLabelText('value 1') as HTMLInputElement
    expect(value.type).toBe('password')
    await userEvent.type(value, ' s e')
    await userEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(peer.params('mcp.add')).toEqual([
      { server: { name: 'fs', transport: 'stdio', enabled: true, command: 'npx', args: ['-y', 'srv'], env: { TOKEN: ' s e' } } },
    ])
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true)
    expect(path()).toBe('/mcp/_new')
    await peer.settle(peer.requests('mcp.add')[0], { result: null })
    expect(path()).toBe('/settings?tab=integrations')
  })

  it.each(['en-US', 'zh-CN'])("in %s: a refused save keeps the form as typed with the backend's reason", async (language) => {
    await i18n.changeLanguage(language)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    mount('/mcp/_new')
    await userEvent.type(screen.getByRole('textbox', { name: language === 'en-US' ? 'Name' : '名称' }), 'fs')
    await userEvent.type(screen.getByPlaceholderText('npx'), 'npx')
    await userEvent.click(screen.getByRole('button', { name: language === 'en-US' ? 'Save' : '保存' }))
    await peer.settle(peer.requests('mcp.add')[0], { error: 'A server named "fs" already exists' })
    expect(screen.getByRole('alert').textContent).toBe('A server named "fs" already exists')
    expect(path()).toBe('/mcp/_new')
    expect((screen.getByPlaceholderText('npx') as HTMLInputElement).value).toBe('npx')
    expect((screen.getByRole('button', { name: language === 'en-US' ? 'Save' : '保存' }) as HTMLButtonElement).disabled).toBe(false)
  })

  it('edits an existing server: name fixed, transport change sends the url only, toggle and delete', async () => {
    mount('/mcp/files')
    servers([
      {
        name: 'files',
        transport: 'stdio',
        enabled: false,
        command: 'npx',
        args: ['-y', 'x'],
        env: { A: '1' },
        validationIssues: [{ kind: 'missing_field', field: 'url' }],
      },
    ])
    expect(screen.getByText('Missing required field: url')).toBeTruthy()
    expect((screen.getByLabelText('Name') as HTMLInputElement).disabled).toBe(true)
    expect((screen.getByLabelText('Arguments (space-separated)') as HTMLInputElement).value).toBe('-y x')
    await userEvent.click(screen.getByRole('combobox', { name: 'Transport' }))
    await userEvent.click(await screen.findByRole('option', { name: 'HTTP' }))
    await userEvent.type(screen.getByLabelText('URL'), 'http://localhost:3000/mcp')
    await userEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(peer.params('mcp.update')).toEqual([
      { name: 'files', server: { name: 'files', transport: 'http', enabled: false, url: 'http://localhost:3000/mcp', env: { A: '1' } } },
    ])
    await peer.settle(peer.requests('mcp.update')[0], { result: null })
    expect(path()).toBe('/settings?tab=integrations')

    act(() => {
      void router.navigate('/mcp/files')
    })
    await userEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    expect(peer.params('mcp.toggle')).toEqual([{ name: 'files', enabled: true }])
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }))
    expect(peer.params('mcp.remove')).toEqual([{ name: 'files' }])
    expect(path()).toBe('/settings?tab=integrations')
  })
})

describe('BuiltinMcpPanel', () => {
  it('asks for the status, connects with the typed fields, then offers update and disconnect', async () => {
    mount('/mcp/feishu')
    servers([{ name: 'feishu', builtin: true, transport: 'stdio', enabled: true, env: {} }])
    expect(peer.params('mcp.builtinStatus')).toEqual([{ name: 'feishu' }])
    expect(screen.getByText('Not configured')).toBeTruthy()
    expect(screen.getByText('Built-in')).toBeTruthy()
    const connect = () => screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement
    expect(connect().disabled).toBe(true)
    await userEvent.type(screen.getByLabelText('App ID'), 'cli_1')
    const secret = screen.getByLabelText('App Secret') as HTMLInputElement
    expect(secret.type).toBe('password')
    await userEvent.type(secret, '   ')
    expect(connect().disabled).toBe(true)
    await userEvent.type(secret, 'k')
    expect(connect().disabled).toBe(false)

    peer.answer('mcp.setup', () => {
      throw new Error('invalid app secret')
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await userEvent.click(connect())
    await screen.findByText('invalid app secret')
    expect(secret.value).toBe('   k')

    peer.answer('mcp.setup', () => null)
    peer.answer('mcp.builtinStatus', () => ({
      configured: true,
      displayValues: { appId: 'cli_1' },
      liveStatus: { wsConnected: false, wsError: 'token expired' },
    }))
    await userEvent.click(connect())
    await screen.findByText('Configured')
    expect(screen.queryByText('invalid app secret')).toBeNull()
    expect(peer.params('mcp.setup').at(-1)).toEqual({ name: 'feishu', config: { appId: 'cli_1', appSecret: '   k' } })
    expect(screen.getByText('cli_1')).toBeTruthy()
    expect(screen.getByText('token expired')).toBeTruthy()
    expect(screen.queryByLabelText('App ID')).toBeNull()

    await userEvent.click(screen.getByRole('button', { name: 'Update Credentials' }))
    expect(screen.getByRole('button', { name: 'Update' })).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    await userEvent.click(screen.getByRole('button', { name: 'Disconnect' }))
    expect(peer.params('mcp.remove')).toEqual([{ name: 'feishu' }])
    expect(screen.getByText('Not configured')).toBeTruthy()
  })

  it('a failed toggle shows its message in a red box', async () => {
    peer.answer('mcp.toggle', () => {
      throw new Error('port in use')
    })
    mount('/mcp/feishu')
    servers([{ name: 'feishu', builtin: true, transport: 'stdio', enabled: false, env: { appId: 'x' } }])
    await userEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    expect((await screen.findByRole('alert')).textContent).toBe('port in use')
  })
})
