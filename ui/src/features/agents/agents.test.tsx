import { act, cleanup, render, screen, waitFor } from '@testing-library/react'
import userEvent, { type UserEvent } from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../lib/i18n'
import { setTransportMode } from '../../lib/transport/transportMode'
import { appStore } from '../../store'
import { fakeClockUser } from '../../testing/fakeClock'
import { scriptBridge, type ScriptedBridge } from '../../testing/scriptedBridge'
import { AgentsSettingsTab } from './AgentsSettingsTab'

Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

let peer: ScriptedBridge

const config = (data: Record<string, unknown> | null) => peer.emit('config.onConfig', data)
const status = (agent: string, state: string, error?: string) => peer.emit('config.onStatus', { agent, state, error })

beforeEach(() => {
  act(() => appStore.actions.resetBackendScopedState())
  peer = scriptBridge()
  config({ enabledAgents: ['claude'] })
})

afterEach(async () => {
  cleanup()
  peer.detach()
  act(() => setTransportMode('local'))
  vi.restoreAllMocks()
  await i18n.changeLanguage('en-US')
})

describe('AgentsSettingsTab', () => {
  it.each([
    ['en-US', { configure: 'Configure', defaults: 'Default Session Options', login: 'Log in to Qwen Code', api: 'API' }],
    ['zh-CN', { configure: '配置', defaults: '默认会话选项', login: '登录 Qwen Code', api: 'API 接入' }],
  ])('in %s: switching an agent on writes the list and opens its page; back returns', async (language, text) => {
    await i18n.changeLanguage(language)
    render(<AgentsSettingsTab />)
    expect(screen.getAllByRole('button', { name: text.configure })).toHaveLength(1)
    await userEvent.click(screen.getByRole('switch', { name: 'Qwen Code' }))
    expect(peer.params('config.set')).toEqual([{ key: 'enabledAgents', value: ['claude', 'qwen'] }])
    expect(screen.getByText(text.login)).toBeTruthy()
    expect(screen.getByText(text.api)).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: language === 'en-US' ? 'Back' : '返回' }))
    config({ enabledAgents: ['claude', 'qwen'] })
    await userEvent.click(screen.getByRole('switch', { name: 'Claude Code' }))
    expect(peer.params('config.set').at(-1)).toEqual({ key: 'enabledAgents', value: ['qwen'] })
    expect(screen.queryByText(text.defaults)).toBeNull()
  })

  it('lists default session options and removes them down to no value', async () => {
    config({ enabledAgents: ['claude'], defaultConfigOptions: { claude: { model: 'opus' }, mystery: {} } })
    expect(document.querySelector('[data-default-options="mystery"]')).toBeNull()
    config({ enabledAgents: ['claude'], defaultConfigOptions: { claude: { model: 'opus' } } })
    render(<AgentsSettingsTab />)
    expect(screen.getByText('These defaults are applied to new sessions. Set via Ctrl+click in the chat toolbar.')).toBeTruthy()
    expect(screen.getByText('Claude Code', { selector: 'p' })).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Remove model' }))
    expect(peer.params('config.set')).toEqual([{ key: 'defaultConfigOptions' }])
  })

  it('a fresh or odd configuration renders the list and a page', async () => {
    config(null)
    render(<AgentsSettingsTab />)
    expect(screen.getAllByRole('switch').every((s) => s.getAttribute('aria-checked') === 'false')).toBe(true)
    config({ enabledAgents: 'claude', authMethods: 7, apiKeys: { claude: 42 }, selectedProviders: [] })
    expect(screen.getAllByRole('switch').every((s) => s.getAttribute('aria-checked') === 'false')).toBe(true)
  })
})

describe('AgentSettingsPage', () => {
  async function openPage(agent: string, user: Pick<UserEvent, 'click'> = userEvent) {
    render(<AgentsSettingsTab />)
    await user.click(screen.getAllByRole('button', { name: 'Configure' })[0])
    expect(document.querySelector(`[data-agent-page="${agent}"]`)).toBeTruthy()
  }

  it('choosing API writes authMethods and shows the API settings; a ready agent gets the reconnect hint', async () => {
    config({ enabledAgents: ['claude'], authMethods: { codex: 'login' } })
    status('claude', 'ready')
    await openPage('claude')
    expect(screen.getByText('Re-login')).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: /^API/ }))
    expect(peer.params('config.setBatch')).toEqual([{ updates: { authMethods: { codex: 'login', claude: 'api' } } }])
    await peer.settle(peer.requests('config.setBatch')[0], { result: null })
    config({ enabledAgents: ['claude'], authMethods: { codex: 'login', claude: 'api' } })
    expect(screen.getByText('Saving will reconnect the agent')).toBeTruthy()
    expect((screen.getByRole('combobox', { name: 'API Provider' }) as HTMLElement).textContent).toBe('Anthropic (Official)')
    const base = screen.getByLabelText('API Base') as HTMLInputElement
    expect(base.value).toBe('https://api.anthropic.com')
    expect(base.readOnly).toBe(true)
    expect((screen.getByLabelText('API Key') as HTMLInputElement).type).toBe('password')
  })

  it('"Save & Connect" waits for the backend, shows Failed and keeps the drafts on a refusal', async () => {
    // "Failed" and "Connected" show for a while of the page's clock.
    const user = fakeClockUser()
    config({ enabledAgents: ['claude'], authMethods: { claude: 'api' }, apiKeys: { claude: 'old-plain' } })
    await openPage('claude', user)
    await user.click(screen.getByRole('combobox', { name: 'API Provider' }))
    await user.click(await screen.findByRole('option', { name: 'Custom URL' }))
    const base = screen.getByLabelText('API Base') as HTMLInputElement
    expect(base.value).toBe('https://api.anthropic.com')
    expect(base.readOnly).toBe(false)
    await user.clear(base)
    await user.type(base, 'https://proxy.example/')
    const key = screen.getByLabelText('API Key') as HTMLInputElement
    expect(key.value).toBe('old-plain')
    await user.clear(key)
    await user.type(key, 'sk new\u200b')
    expect(key.value).toBe('sknew')
    await user.click(screen.getByRole('button', { name: 'Save & Connect' }))
    expect(screen.getByRole('button', { name: 'Connecting...' }).hasAttribute('disabled')).toBe(true)
    await user.click(screen.getByRole('button', { name: 'Connecting...' }))
    expect(peer.requests('config.setBatch')).toHaveLength(1)
    expect(peer.params('config.setBatch')[0]).toEqual({
      updates: { selectedProviders: { claude: 'custom' }, apiKeys: { claude: { custom: 'sknew' } }, apiBase: { claude: 'https://proxy.example/' } },
    })
    await peer.settle(peer.requests('config.setBatch')[0], { error: 'config is read-only' })
    expect(screen.getByRole('button', { name: 'Failed' })).toBeTruthy()
    expect(key.value).toBe('sknew')
    expect(base.value).toBe('https://proxy.example/')

    peer.answer('config.setBatch', () => null)
    await user.click(screen.getByRole('button', { name: 'Failed' }))
    await screen.findByRole('button', { name: 'Connected' })
  })

  it('nothing to save completes at once; remote mode shows only the API card and stores api', async () => {
    act(() => setTransportMode('remote'))
    config({ enabledAgents: ['claude'], authMethods: { claude: 'login' } })
    await openPage('claude')
    expect(screen.queryByRole('button', { name: /^Login/ })).toBeNull()
    expect(screen.getByText(/Remote sidecars use server-side API keys/)).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Save & Connect' }))
    expect(peer.params('config.setBatch')).toEqual([{ updates: { authMethods: { claude: 'api' }, selectedProviders: { claude: 'anthropic' } } }])
  })

  it('signs in, cancels, shows a failure with the fallback, and restarts the connection on an error', async () => {
    config({ enabledAgents: ['claude'] })
    await openPage('claude')
    await userEvent.click(screen.getByRole('button', { name: 'Log in to Claude Code' }))
    expect(peer.params('config.loginAgent')).toEqual([{ agentType: 'claude' }])
    expect(screen.getByRole('button', { name: 'Logging in...' }).hasAttribute('disabled')).toBe(true)
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(peer.params('config.cancelLogin')).toEqual([{ agentType: 'claude' }])
    peer.emit('config.onLoginFailed', { agent: 'claude', error: 'browser closed' })
    expect(screen.getByText('browser closed')).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Login not working? Try alternate method' }))
    expect(peer.params('config.loginAgentFallback')).toEqual([{ agentType: 'claude' }])

    status('claude', 'error', 'spawn failed')
    expect(screen.getByText('spawn failed')).toBeTruthy()
    expect(screen.getByRole('button', { name: 'Restart Connection' })).toBeTruthy()
  })

  it('codebuddy signs in through its menu; qoder has no base field and a token link', async () => {
    config({ enabledAgents: ['codebuddy'] })
    await openPage('codebuddy')
    await userEvent.click(screen.getByRole('button', { name: /Log in to CodeBuddy Code/ }))
    await userEvent.click(await screen.findByRole('menuitem', { name: 'WeChat Login' }))
    expect(peer.params('config.loginAgent')).toEqual([{ methodId: 'internal', agentType: 'codebuddy' }])
    expect(screen.getByText('Manage / buy CodeBuddy plan ↗')).toBeTruthy()
    cleanup()
    config({ enabledAgents: ['qoder'], authMethods: { qoder: 'api' } })
    await openPage('qoder')
    expect(screen.queryByLabelText('API Base')).toBeNull()
    expect(screen.getByText('Get token from qoder.com/account/integrations ↗')).toBeTruthy()
    await waitFor(() => expect(screen.getByLabelText('API Key')).toBeTruthy())
  })
})
