import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../lib/i18n'
import { setTransportMode } from '../../../lib/transport/transportMode'
import { appStore } from '../../../store'
import { scriptBridge, type ScriptedBridge } from '../../../testing/scriptedBridge'
import { OpenCodeSettingsPage } from './OpenCodeSettingsPage'

Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

let peer: ScriptedBridge
const config = (data: Record<string, unknown>) => peer.emit('config.onConfig', data)
const row = (id: string) => within(document.querySelector(`[data-opencode-row="${id}"]`) as HTMLElement)
const batches = () => peer.params('config.setBatch').map((p) => p?.updates)

beforeEach(() => {
  act(() => appStore.actions.resetBackendScopedState())
  peer = scriptBridge()
  peer.answer('config.getOpenCodeAuthState', () => ({ hasOAuth: false, hasAnyProviderKey: false, isLoginInProgress: false }))
  peer.answer('config.setBatch', () => null)
  config({ enabledAgents: ['opencode'], apiKeys: { opencode: { anthropic: 'sk-a' } } })
})

afterEach(async () => {
  cleanup()
  peer.detach()
  act(() => setTransportMode('local'))
  vi.restoreAllMocks()
  await i18n.changeLanguage('en-US')
})

describe('OpenCodeSettingsPage', () => {
  it.each([
    ['en-US', { banner: 'Sign in with GitHub or configure at least one provider API key', signIn: 'Sign in', required: 'Model id required' }],
    ['zh-CN', { banner: '需要登录 GitHub 账号或配置至少一个 provider API key', signIn: '登录', required: '需要填写 model id' }],
  ])('in %s: keys are saved clean when left, an empty field restores, a free-form model is required', async (language, text) => {
    await i18n.changeLanguage(language)
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    expect(peer.requests('config.getOpenCodeAuthState').length).toBeGreaterThan(0)
    expect(await screen.findByText(text.banner)).toBeTruthy()
    expect(screen.getByRole('button', { name: text.signIn })).toBeTruthy()

    const anthropicKey = row('anthropic').getByLabelText(/Anthropic API Key/) as HTMLInputElement
    expect(anthropicKey.value).toBe('sk-a')
    expect(anthropicKey.type).toBe('password')
    await userEvent.clear(anthropicKey)
    await userEvent.tab()
    expect(anthropicKey.value).toBe('sk-a')
    expect(batches()).toEqual([])

    const volcKey = row('volcengine').getByLabelText(/API Key/) as HTMLInputElement
    await userEvent.click(volcKey)
    await userEvent.paste(' v k\u200b ')
    await userEvent.tab()
    expect(batches()).toEqual([{ apiKeys: { opencode: { anthropic: 'sk-a', volcengine: 'vk' } } }])
    expect(row('volcengine').getByText(text.required)).toBeTruthy()
    expect(row('volcengine').getByRole('switch').getAttribute('aria-checked')).toBe('false')
  })

  it('a free-form provider without a key never asks for a model, whatever the user does first', async () => {
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    const model = row('volcengine').getByLabelText(/Default Model/) as HTMLInputElement
    await userEvent.click(model)
    await userEvent.type(model, 'x{Backspace}')
    await userEvent.tab()
    await userEvent.click(row('volcengine').getByRole('switch'))
    expect(document.activeElement).toBe(row('volcengine').getByLabelText(/API Key/))
    await userEvent.tab()
    expect(row('volcengine').queryByText('Model id required')).toBeNull()

    await userEvent.click(row('volcengine').getByLabelText(/API Key/))
    await userEvent.paste('vk')
    await userEvent.tab()
    expect(row('volcengine').getByText('Model id required')).toBeTruthy()
  })

  it('switching a provider off removes it everywhere; switching on without a key focuses the key field', async () => {
    config({
      enabledAgents: ['opencode'],
      apiKeys: { opencode: { anthropic: 'sk-a' } },
      opencodeProviderDefaults: { anthropic: 'claude-opus-4-7' },
      defaultModels: { opencode: 'anthropic/claude-opus-4-7' },
    })
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    expect(screen.getByRole('combobox', { name: 'Default Model' }).textContent).toBe('Anthropic / claude-opus-4-7')
    await userEvent.click(screen.getByRole('switch', { name: 'Anthropic enabled' }))
    expect(batches()).toEqual([{ apiKeys: { opencode: {} }, apiBases: { opencode: {} }, opencodeProviderDefaults: {}, defaultModels: {} }])
    await userEvent.click(screen.getByRole('switch', { name: 'OpenAI enabled' }))
    expect(document.activeElement).toBe(row('openai').getByLabelText(/API Key/))
  })

  it.each([
    ['a key', 'openai', /API Key/, 'sk-o', { apiKeys: { opencode: { anthropic: 'sk-a', openai: 'sk-o' } } }],
    ['a free-form model', 'volcengine', /Default Model/, 'doubao-1', { opencodeProviderDefaults: { volcengine: 'doubao-1' } }],
    [
      'a base',
      'openai-compatible-custom',
      /Base URL/,
      'https://llm.local/v1',
      { apiBases: { opencode: { 'openai-compatible-custom': 'https://llm.local/v1' } } },
    ],
  ])('%s typed and left by leaving the page is saved once', async (_name, id, label, text, written) => {
    const page = render(<OpenCodeSettingsPage onBack={() => {}} />)
    await userEvent.click(row(id).getByLabelText(label))
    await userEvent.paste(text)
    expect(batches()).toEqual([])
    page.unmount()
    expect(batches()).toEqual([written])

    // Left by a blur first: the page going away then writes nothing more.
    peer.sent.length = 0
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    await userEvent.click(row(id).getByLabelText(label))
    await userEvent.paste(text)
    await userEvent.tab()
    cleanup()
    expect(batches()).toEqual([written])
  })

  it('switching a row off right after typing its key: the off wins and the key is not stored', async () => {
    // A backend that applies each batch and sends the configuration back, as the sidecar does.
    let stored: Record<string, unknown> = { enabledAgents: ['opencode'], apiKeys: { opencode: { anthropic: 'sk-a' } } }
    peer.answer('config.setBatch', (p) => {
      stored = { ...stored, ...(p?.updates as Record<string, unknown>) }
      queueMicrotask(() => config(stored))
      return null
    })
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    const key = row('openai').getByLabelText(/API Key/) as HTMLInputElement
    await userEvent.click(key)
    await userEvent.paste('sk-o')
    expect(row('openai').getByRole('switch').getAttribute('aria-checked')).toBe('true')
    await userEvent.click(row('openai').getByRole('switch'))
    await waitFor(() => expect(batches()).toHaveLength(2))
    expect(stored.apiKeys).toEqual({ opencode: { anthropic: 'sk-a' } })
    await waitFor(() => expect(key.value).toBe(''))
    expect(row('openai').getByRole('switch').getAttribute('aria-checked')).toBe('false')
  })

  it('a test answer is shown, and dropped when the key changed meanwhile', async () => {
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    await userEvent.click(row('anthropic').getByRole('button', { name: 'Advanced' }))
    await userEvent.click(row('anthropic').getByRole('button', { name: 'Test' }))
    expect(peer.params('config.testOpenCodeProvider')).toEqual([{ providerId: 'anthropic', apiKey: 'sk-a' }])
    expect(row('anthropic').getByRole('button', { name: 'Testing…' }).hasAttribute('disabled')).toBe(true)
    await peer.settle(peer.requests('config.testOpenCodeProvider')[0], { result: { ok: false, message: 'whatever', status: 401 } })
    expect(document.querySelector('[data-test-line="anthropic"]')?.textContent).toBe('HTTP 401')

    await userEvent.click(row('anthropic').getByRole('button', { name: 'Test' }))
    await userEvent.type(row('anthropic').getByLabelText(/API Key/), 'x')
    expect(document.querySelector('[data-test-line="anthropic"]')?.textContent).toBe('')
    await peer.settle(peer.requests('config.testOpenCodeProvider')[1], { result: { ok: true } })
    expect(document.querySelector('[data-test-line="anthropic"]')?.textContent).toBe('')

    await userEvent.click(row('deepseek').getByRole('button', { name: 'Advanced' }))
    expect((row('deepseek').getByRole('button', { name: 'Test' }) as HTMLButtonElement).disabled).toBe(true)
  })

  it('sign-in: the code dialog masks the code, a failed submit closes it with the error, a rejected key says so', async () => {
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    await userEvent.click(screen.getByRole('button', { name: 'Sign in' }))
    expect(peer.params('config.loginAgent')).toEqual([{ agentType: 'opencode' }])
    peer.emit('config.onOpenCodeLoginPrompt', { url: 'https://opencode.example/auth?x=1' })
    const dialog = within(await screen.findByRole('dialog'))
    expect(dialog.getByText('https://opencode.example/auth?x=1')).toBeTruthy()
    const code = dialog.getByLabelText('Paste the API key here:') as HTMLInputElement
    expect(code.type).toBe('password')
    expect((dialog.getByRole('button', { name: 'Submit Key' }) as HTMLButtonElement).disabled).toBe(true)
    await userEvent.type(code, 'sk-code')
    await userEvent.click(dialog.getByRole('button', { name: 'Submit Key' }))
    expect(peer.params('config.sendOpenCodeAuthCode')).toEqual([{ code: 'sk-code' }])
    await peer.settle(peer.requests('config.sendOpenCodeAuthCode')[0], { error: 'relay lost' })
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(screen.getByRole('alert').textContent).toBe('Login failed: relay lost')

    peer.emit('config.onOpenCodeNeedsAuth', { reason: 'invalid_key' })
    expect(screen.getByRole('alert').textContent).toBe('Login failed: Submitted key was rejected — please retry')
    peer.emit('config.onLoginSuccess', { agent: 'opencode' })
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('in remote mode the sign-in section and the banner are absent; session defaults are written whole', async () => {
    act(() => setTransportMode('remote'))
    config({ enabledAgents: ['opencode'], defaultConfigOptions: { opencode: { effort: 'high' }, claude: { model: 'x' } } })
    render(<OpenCodeSettingsPage onBack={() => {}} />)
    expect(screen.queryByText('Sign in with GitHub via OpenCode')).toBeNull()
    expect(document.querySelector('[data-opencode-banner]')).toBeNull()
    await userEvent.click(screen.getByRole('combobox', { name: 'Default Effort' }))
    await userEvent.click(await screen.findByRole('option', { name: 'Follow OpenCode default' }))
    expect(batches()).toEqual([{ defaultConfigOptions: { claude: { model: 'x' } } }])
  })
})
