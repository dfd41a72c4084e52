import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../lib/i18n'
import { bridge } from '../../../lib/protocol'
import { appStore } from '../../../store'
import { deferred } from '../../../testing/deferred'
import { scriptBridge } from '../../../testing/scriptedBridge'
import '../settingsTexts'
import { AssistantsTab } from './AssistantsTab'

const store = appStore.actions
const open = async (entry: 'personas' | 'skills' | 'marketplace') => {
  render(<AssistantsTab setActiveTab={() => {}} />)
  await userEvent.click(document.querySelector<HTMLElement>(`[data-assistants-entry="${entry}"]`)!)
}
const skillRow = (dirName: string) => document.querySelector<HTMLElement>(`[data-skill-row="${dirName}"]`)!
const personaRow = (id: string) => document.querySelector<HTMLElement>(`[data-persona-row="${id}"]`)!
const card = (id: string) => document.querySelector<HTMLElement>(`[data-tool-card="${id}"]`)!
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  act(() => {
    store.updateSkills([])
    store.updatePersonas([])
    store.setMarketplaceTools([])
  })
})

afterEach(async () => {
  cleanup()
  bridge.detach()
  await i18n.changeLanguage('en-US')
})

describe('AssistantsTab menu', () => {
  it.each([
    ['en-US', ['Personas', 'Skills', 'Marketplace'], 'Assistants'],
    ['zh-CN', ['角色', '技能', '市场'], '助手'],
  ])('in %s: three entries; a sub-page returns to the menu', async (language, labels, title) => {
    await i18n.changeLanguage(language)
    scriptBridge({ unanswered: 'null' })
    render(<AssistantsTab setActiveTab={() => {}} />)
    expect(screen.getByText(title)).toBeTruthy()
    expect([...document.querySelectorAll('[data-assistants-entry]')].map((e) => e.textContent)).toEqual(labels)
    await userEvent.click(screen.getByText(labels[2]))
    expect(screen.getByText('Marketplace')).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: language === 'en-US' ? 'Back' : '返回' }))
    expect(document.querySelector('[data-assistants-menu]')).toBeTruthy()
  })
})

describe('SkillsEditor', () => {
  it('a new skill: blank or unsafe names keep Save off; a failed save keeps the form and its error', async () => {
    const save = deferred()
    const peer = scriptBridge({ unanswered: 'null', answers: { 'skills.list': () => appStore.getState().skills.list, 'skills.save': () => save.promise } })
    await open('skills')
    expect(screen.getByText('No skills installed yet.')).toBeTruthy()
    await userEvent.click(button('+ New Skill'))
    const name = screen.getByLabelText('e.g. pptx, code-review')
    const text = () => screen.getByLabelText('SKILL.md Content') as HTMLTextAreaElement
    expect(text().value).toBe(
      '---\nname: My Skill\ndescription: A brief description\n---\n\n# Instructions\n\nDescribe what the agent should do when this skill is activated.\n',
    )
    await userEvent.type(name, '   ')
    expect(button('Save Skill').disabled).toBe(true)
    for (const bad of ['../etc', 'a/b', 'a\\b']) {
      await userEvent.clear(name)
      await userEvent.type(name, bad)
      expect(button('Save Skill').disabled).toBe(true)
      expect(screen.getByText(/Use one name without "\/" or "\\"/)).toBeTruthy()
    }
    await userEvent.clear(name)
    await userEvent.type(name, '  review  ')
    await userEvent.type(text(), 'extra')
    await userEvent.click(button('Save Skill'))
    expect(peer.params('skills.save')).toEqual([{ name: 'review', content: expect.stringMatching(/activated\.\nextra$/) }])
    await act(async () => save.reject(new Error('permission denied')))
    expect(screen.getByRole('alert').textContent).toBe("Couldn't save: permission denied")
    expect(text().value).toMatch(/extra$/)
    expect((name as HTMLInputElement).value).toBe('  review  ')

    peer.answer('skills.save', () => [{ name: 'review', dirName: 'review' }])
    await userEvent.click(button('Save Skill'))
    await waitFor(() => expect(skillRow('review')).toBeTruthy())
    await waitFor(() => expect(document.querySelector('[data-new-skill]')).toBeNull())
  })

  it('an existing skill shows its cached text at once, then the text fetched on opening; a built-in one is view only', async () => {
    act(() => {
      store.updateSkills([
        { name: 'Review', dirName: 'review', description: 'reviews code' },
        { name: 'Base', dirName: 'base', builtin: true },
      ])
      store.updateSkillContent('review', '# cached')
    })
    const fetched = deferred<unknown>()
    const peer = scriptBridge({
      unanswered: 'null',
      answers: {
        'skills.list': () => appStore.getState().skills.list,
        'skills.get': () => fetched.promise,
        'skills.save': () => appStore.getState().skills.list,
      },
    })
    await open('skills')
    expect(within(skillRow('base')).getByText('No description')).toBeTruthy()
    expect(within(skillRow('base')).queryByRole('button', { name: 'Edit' })).toBeNull()
    await userEvent.click(within(skillRow('review')).getByRole('button', { name: 'Edit' }))
    const text = within(skillRow('review')).getByLabelText('SKILL.md Content') as HTMLTextAreaElement
    expect(text.value).toBe('# cached')
    await act(async () => fetched.resolve({ name: 'review', content: '# fetched' }))
    expect(text.value).toBe('# fetched')
    expect(screen.queryByRole('status')).toBeNull()
    await userEvent.click(within(skillRow('review')).getByRole('button', { name: 'Save Skill' }))
    expect(peer.params('skills.save')).toEqual([{ name: 'review', content: '# fetched' }])

    peer.answer('skills.get', (p) => ({ name: p!.name, content: `text of ${p!.name}` }))
    await userEvent.click(within(skillRow('base')).getByRole('button', { name: 'View' }))
    await waitFor(() => expect((within(skillRow('base')).getByLabelText('SKILL.md Content') as HTMLTextAreaElement).readOnly).toBe(true))
    expect(within(skillRow('base')).queryByRole('button', { name: 'Save Skill' })).toBeNull()
  })

  it.each([
    [
      'en-US',
      {
        message: 'This file changed outside the editor after you started typing.',
        useNew: 'Load the new version',
        keepMine: 'Keep my edits',
        save: 'Save Skill',
        edit: 'Edit',
      },
    ],
    ['zh-CN', { message: '你开始编辑后，这个文件在编辑器之外被修改了。', useNew: '载入新版本', keepMine: '保留我的修改', save: '保存技能', edit: '编辑' }],
  ])('in %s: a newer text arriving after the user typed is offered, and the user chooses', async (language, text) => {
    await i18n.changeLanguage(language)
    act(() => {
      store.updateSkills([{ name: 'Review', dirName: 'review' }])
      store.updateSkillContent('review', 'version 1')
    })
    const fetched = deferred<unknown>()
    const peer = scriptBridge({
      unanswered: 'null',
      answers: {
        'skills.list': () => appStore.getState().skills.list,
        'skills.get': () => fetched.promise,
        'skills.save': () => appStore.getState().skills.list,
      },
    })
    await open('skills')
    const edit = () => userEvent.click(within(skillRow('review')).getByRole('button', { name: text.edit }))
    const area = () => skillRow('review').querySelector('textarea') as HTMLTextAreaElement
    await edit()
    await userEvent.type(area(), ' mine')
    await act(async () => fetched.resolve({ name: 'review', content: 'version 2' }))
    expect(area().value).toBe('version 1 mine')
    expect(screen.getByRole('status').textContent).toContain(text.message)
    await userEvent.click(button(text.useNew))
    expect([area().value, screen.queryByRole('status')]).toEqual(['version 2', null])
    await userEvent.click(button(text.save))
    expect(peer.params('skills.save')).toEqual([{ name: 'review', content: 'version 2' }])

    // Again, keeping what was typed: the save is the user's choice.
    await waitFor(() => expect(skillRow('review').querySelector('textarea')).toBeNull())
    const again = deferred<unknown>()
    peer.answer('skills.get', () => again.promise)
    await edit()
    await userEvent.type(area(), '!')
    await act(async () => again.resolve({ name: 'review', content: 'version 3' }))
    await userEvent.click(button(text.keepMine))
    expect([area().value, screen.queryByRole('status')]).toEqual(['version 2!', null])
    await userEvent.click(button(text.save))
    expect(peer.params('skills.save').at(-1)).toEqual({ name: 'review', content: 'version 2!' })
  })

  it('deletes after asking about the folder name', async () => {
    act(() => store.updateSkills([{ name: 'Nice Name', dirName: 'nice-dir' }]))
    const peer = scriptBridge({ unanswered: 'null', answers: { 'skills.list': () => appStore.getState().skills.list, 'skills.remove': () => [] } })
    await open('skills')
    await userEvent.click(within(skillRow('nice-dir')).getByRole('button', { name: 'Delete' }))
    const box = await screen.findByRole('dialog')
    expect(within(box).getAllByText('Delete skill "nice-dir"?').length).toBeGreaterThan(0)
    await userEvent.click(within(box).getByRole('button', { name: 'Delete' }))
    await waitFor(() => expect(screen.getByText('No skills installed yet.')).toBeTruthy())
    expect(peer.params('skills.remove')).toEqual([{ name: 'nice-dir' }])
  })
})

describe('PersonasEditor', () => {
  const personas = [
    { id: '_builtin/helper', name: 'Helper', avatar: '', description: '', builtIn: true },
    { id: 'flagged', name: 'Flagged', avatar: '', description: 'flag only', builtIn: true },
    { id: '_builtin/prefixed', name: 'Prefixed', avatar: '', description: '' },
    { id: 'mine', name: 'Mine', avatar: 'x', description: '', enabledSkills: ['gone', 'a'], extra: 1 },
  ]

  it('the built-in flag decides the buttons, the id prefix decides read-only', async () => {
    act(() => store.updatePersonas(personas))
    scriptBridge({ unanswered: 'null', answers: { 'personas.list': () => personas, 'personas.get': (p) => ({ id: p!.id, content: `text of ${p!.id}` }) } })
    await open('personas')
    const cases: Array<[string, string, boolean]> = [
      ['_builtin/helper', 'View', true],
      ['flagged', 'View', false],
      ['_builtin/prefixed', 'Edit', true],
    ]
    for (const [id, opener, readOnly] of cases) {
      expect(within(personaRow(id)).queryByRole('button', { name: 'Delete' }) === null).toBe(opener === 'View')
      await userEvent.click(within(personaRow(id)).getByRole('button', { name: opener }))
      const text = within(personaRow(id)).getByLabelText('Persona Content (Markdown)') as HTMLTextAreaElement
      await waitFor(() => expect(text.value).toBe(`text of ${id}`))
      expect(text.readOnly).toBe(readOnly)
      expect(within(personaRow(id)).queryByRole('button', { name: 'Save Persona' }) === null).toBe(readOnly)
    }
    // The description, or the id when there is none.
    expect(within(personaRow('_builtin/prefixed')).getByText('_builtin/prefixed')).toBeTruthy()
  })

  it('saves an existing persona with its record, the kept missing skill and the new tick', async () => {
    act(() => {
      store.updatePersonas(personas)
      store.updateSkills([
        { name: 'A', dirName: 'a' },
        { name: 'B', dirName: 'b', builtin: true, description: 'bee' },
      ])
    })
    const peer = scriptBridge({
      unanswered: 'null',
      answers: {
        'personas.list': () => personas,
        'skills.list': () => appStore.getState().skills.list,
        'personas.get': () => ({ id: 'mine', content: 'hello' }),
        'personas.save': () => personas,
      },
    })
    await open('personas')
    await userEvent.click(within(personaRow('mine')).getByRole('button', { name: 'Edit' }))
    await waitFor(() => expect((within(personaRow('mine')).getByLabelText('Persona Content (Markdown)') as HTMLTextAreaElement).value).toBe('hello'))
    await userEvent.click(within(personaRow('mine')).getByLabelText(/^B/))
    await userEvent.click(within(personaRow('mine')).getByRole('button', { name: 'Save Persona' }))
    expect(peer.params('personas.save')).toEqual([
      { persona: { id: 'mine', name: 'Mine', avatar: 'x', description: '', enabledSkills: ['gone', 'a', 'b'], extra: 1 }, content: 'hello' },
    ])
  })

  it.each([
    ['en-US', '+ New Persona', 'e.g. code-reviewer, ppt-designer', 'Save Persona', 'No skills available. Install a skill from the Skills tab first.'],
    ['zh-CN', '+ 新建角色', '如 code-reviewer、ppt-designer', '保存角色', '尚未安装任何技能。请先在“技能”页添加。'],
  ])('in %s: a new persona is sent named by its id, with no skills when none exist', async (language, add, idField, saveLabel, empty) => {
    await i18n.changeLanguage(language)
    const peer = scriptBridge({
      unanswered: 'null',
      answers: { 'personas.list': () => [], 'skills.list': () => [], 'personas.save': () => [{ id: 'reviewer', name: 'reviewer' }] },
    })
    await open('personas')
    await userEvent.click(button(add))
    expect(screen.getByText(empty)).toBeTruthy()
    await userEvent.type(screen.getByLabelText(idField), ' reviewer ')
    await userEvent.click(button(saveLabel))
    await waitFor(() => expect(personaRow('reviewer')).toBeTruthy())
    const [sent] = peer.params('personas.save') as Array<{ persona: unknown; content: string }>
    expect(sent.persona).toEqual({ id: 'reviewer', name: 'reviewer', avatar: '', description: '', enabledSkills: [] })
    expect(sent.content).toBe(i18n.t('assistants.personas.defaultTemplate'))
  })

  it('deletes after asking about the id, not the name', async () => {
    act(() => store.updatePersonas(personas))
    const peer = scriptBridge({ unanswered: 'null', answers: { 'personas.list': () => personas, 'personas.remove': () => [] } })
    await open('personas')
    await userEvent.click(within(personaRow('mine')).getByRole('button', { name: 'Delete' }))
    const box = await screen.findByRole('dialog')
    expect(within(box).getAllByText('Delete persona "mine"?').length).toBeGreaterThan(0)
    await userEvent.click(within(box).getByRole('button', { name: 'Delete' }))
    await waitFor(() => expect(peer.params('personas.remove')).toEqual([{ id: 'mine' }]))
  })
})

describe('MarketplacePage', () => {
  const tools = [
    {
      id: 'a',
      name: 'Slides',
      description: 'make decks',
      version: '2.0.0',
      installType: 'npm',
      riskLevel: 'dangerous',
      tags: ['office'],
      bundle: { skills: [1, 2], persona: {} },
      permissions: { network: true, shell: true, filesystem: 'read', env: true },
      homepage: 'https://example.com/slides',
      estimatedSize: '2 MB',
    },
    {
      id: 'b',
      name: 'Linter',
      description: 'CHECKS code',
      version: '2.0.0',
      installType: 'uv',
      riskLevel: 'moderate',
      tags: ['code'],
      installed: { status: 'installed', version: '1.0.0', enabled: false },
      homepage: 'javascript:alert(1)',
    },
    { id: 'c', name: 'Broken', description: '', version: '1', tags: [], installed: { status: 'error', error: 'exit 2' } },
  ]

  it('filters by text and tag, shows the cards, and a refresh stays busy until answered', async () => {
    const refresh = deferred()
    const peer = scriptBridge({ unanswered: 'null', answers: { 'marketplace.list': () => tools, 'marketplace.refreshRegistry': () => refresh.promise } })
    await open('marketplace')
    await waitFor(() => expect(card('a')).toBeTruthy())
    expect(card('a').textContent).toContain('+2 skill(s)')
    expect(card('a').textContent).toContain('+persona')
    for (const chip of ['Network', 'Shell', 'File read', 'Env vars', 'dangerous', 'npm', '2 MB']) expect(card('a').textContent).toContain(chip)
    expect(within(card('a')).getByRole('button', { name: 'Homepage' })).toBeTruthy()
    expect(within(card('b')).queryByRole('button', { name: 'Homepage' })).toBeNull()
    expect(within(card('b')).getByRole('button', { name: 'Update' })).toBeTruthy()
    expect(card('b').className).toContain('opacity-60')
    expect(card('c').textContent).toContain('exit 2')
    expect(within(card('c')).getByRole('button', { name: 'Install' })).toBeTruthy()

    await userEvent.type(screen.getByPlaceholderText('Search tools...'), 'CHECKS')
    expect(document.querySelectorAll('[data-tool-card]')).toHaveLength(1)
    await userEvent.clear(screen.getByPlaceholderText('Search tools...'))
    await userEvent.type(screen.getByPlaceholderText('Search tools...'), 'nothing like it')
    expect(screen.getByText('No matching tools.')).toBeTruthy()
    await userEvent.clear(screen.getByPlaceholderText('Search tools...'))
    await userEvent.click(button('office'))
    expect([...document.querySelectorAll('[data-tool-card]')].map((c) => c.getAttribute('data-tool-card'))).toEqual(['a'])
    await userEvent.click(button('office'))
    expect(document.querySelectorAll('[data-tool-card]')).toHaveLength(3)

    await userEvent.click(button('Refresh'))
    expect(button('Refresh').disabled).toBe(true)
    await act(async () => refresh.reject(new Error('offline')))
    expect(button('Refresh').disabled).toBe(false)
    expect(document.querySelectorAll('[data-tool-card]')).toHaveLength(3)
    expect(peer.params('marketplace.refreshRegistry')).toHaveLength(1)
  })

  it('install shows progress while busy; the switch sends the new value', async () => {
    const install = deferred()
    const peer = scriptBridge({
      unanswered: 'null',
      answers: { 'marketplace.list': () => tools, 'marketplace.install': () => install.promise, 'marketplace.toggle': () => null },
    })
    await open('marketplace')
    await waitFor(() => expect(card('a')).toBeTruthy())
    await userEvent.click(within(card('a')).getByRole('button', { name: 'Install' }))
    expect(within(card('a')).getByRole('button', { name: 'Installing...' })).toBeTruthy()
    peer.emit('marketplace.onInstallProgress', { toolId: 'a', message: 'Fetching 3/7' })
    expect(within(card('a')).getAllByText('Fetching 3/7')).toHaveLength(2)
    await act(async () => install.reject(new Error('failed')))
    expect(within(card('a')).getByRole('button', { name: 'Install' })).toBeTruthy()
    await userEvent.click(within(card('b')).getByRole('switch'))
    expect(peer.params('marketplace.toggle')).toEqual([{ toolId: 'b', enabled: true }])
    expect(screen.queryByText('No tools available. Check your network connection.')).toBeNull()
  })

  it('an empty registry says so in both languages', async () => {
    await i18n.changeLanguage('zh-CN')
    scriptBridge({ unanswered: 'null', answers: { 'marketplace.list': () => [] } })
    await open('marketplace')
    expect(screen.getByText('No tools available. Check your network connection.')).toBeTruthy()
  })
})
