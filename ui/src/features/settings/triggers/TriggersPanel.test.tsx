import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../lib/i18n'
import { bridge } from '../../../lib/protocol'
import { appStore, triggersDialogStore } from '../../../store'
import { TriggersDialog } from '../TriggersDialog'
import { deferred } from '../../../testing/deferred'
import { scriptBridge } from '../../../testing/scriptedBridge'
import { newCronJob, type CronJob } from './cronJobs'
import { parseSchedule } from './schedule'
import { TriggersPanel } from './TriggersPanel'

// The real parser, counted.
vi.mock('./schedule', async (importOriginal) => {
  const real = await importOriginal<typeof import('./schedule')>()
  return { ...real, parseSchedule: vi.fn(real.parseSchedule) }
})

Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

const job = (patch: Partial<CronJob> & Record<string, unknown>): CronJob => ({
  ...newCronJob(String(patch.id ?? 'j1')),
  name: 'Daily',
  message: 'hello',
  ...patch,
})
const setJobs = (jobs: unknown[]) => act(() => appStore.actions.updateCronJobs(jobs))
const listOf = () => appStore.getState().cron
const row = (id: string) => document.querySelector<HTMLElement>(`[data-trigger-row="${id}"]`)!

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  setJobs([])
  act(() => bridge.handleIncoming({ kind: 'event', channel: 'config.onConfig', data: { enabledAgents: ['claude', 'kimi', 'qoder'] } }))
})

afterEach(async () => {
  cleanup()
  bridge.detach()
  triggersDialogStore.close()
  await i18n.changeLanguage('en-US')
})

describe('TriggersPanel', () => {
  it.each([
    [
      'en-US',
      {
        empty: 'No triggers configured yet.',
        add: '+ New Trigger',
        schedule: 'Schedule',
        message: 'Prompt Message',
        create: 'Create Trigger',
        active: 'Active',
      },
    ],
    ['zh-CN', { empty: '还没有配置触发器。', add: '+ 新建触发器', schedule: '计划', message: '提示消息', create: '创建触发器', active: '活跃' }],
  ])('in %s: creates a job from an English phrase with a derived name', async (language, text) => {
    await i18n.changeLanguage(language)
    const peer = scriptBridge({ unanswered: 'null', answers: { 'triggers.cronList': () => [], 'triggers.cronSave': (p) => [p!.job] } })
    render(<TriggersPanel />)
    expect(screen.getByText(text.empty)).toBeTruthy()
    expect(peer.params('triggers.cronList')).toHaveLength(1)

    await userEvent.click(screen.getByRole('button', { name: text.add }))
    const schedule = screen.getByLabelText(text.schedule)
    expect((schedule as HTMLInputElement).value).toBe('0 9 * * *')
    await userEvent.clear(schedule)
    await userEvent.type(schedule, 'every day at 9:30pm')
    expect(document.querySelector('[data-schedule-parse] .font-mono')!.textContent).toBe('30 21 * * *')
    await userEvent.type(screen.getByLabelText(text.message), '  Summarise   the open   pull requests  ')
    await userEvent.click(screen.getByRole('button', { name: text.create }))

    await waitFor(() => expect(document.querySelector('[data-trigger-editor]')).toBeNull())
    const [{ job: sent }] = peer.params('triggers.cronSave') as Array<{ job: CronJob }>
    expect(Object.keys(sent)).toEqual([
      'id',
      'name',
      'schedule',
      'scheduleDescription',
      'enabled',
      'message',
      'sessionKey',
      'cwd',
      'permissionProfile',
      'executionMode',
      'runCount',
      'retryCount',
      'maxRetries',
      'consecutiveFailures',
    ])
    expect(sent).toMatchObject({
      name: 'Summarise the open pull …',
      schedule: '30 21 * * *',
      enabled: true,
      message: '  Summarise   the open   pull requests  ',
      sessionKey: '',
      cwd: '',
      permissionProfile: 'auto',
      executionMode: 'existing',
      runCount: 0,
      retryCount: 0,
      maxRetries: 3,
      consecutiveFailures: 0,
    })
    expect(sent.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(sent.scheduleDescription).toMatch(/[\u4e00-\u9fff]/)
    expect(within(row(sent.id)).getByText(text.active)).toBeTruthy()
  })

  it('a failed save keeps the editor, the typed text and shows the error in both languages', async () => {
    const save = deferred()
    const peer = scriptBridge({ unanswered: 'null', answers: { 'triggers.cronSave': () => save.promise } })
    render(<TriggersPanel />)
    await userEvent.click(screen.getByRole('button', { name: '+ New Trigger' }))
    await userEvent.type(screen.getByLabelText('Name'), 'Mine')
    await userEvent.type(screen.getByLabelText('Prompt Message'), 'Check the build')
    await userEvent.click(screen.getByRole('button', { name: 'Create Trigger' }))
    // Waiting: no second request can start.
    expect((screen.getByRole('button', { name: 'Create Trigger' }) as HTMLButtonElement).disabled).toBe(true)
    await act(async () => save.reject(new Error('Bridge not connected')))
    expect(screen.getByRole('alert').textContent).toBe("Couldn't save: Bridge not connected")
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Mine')
    expect((screen.getByLabelText('Prompt Message') as HTMLTextAreaElement).value).toBe('Check the build')

    peer.answer('triggers.cronSave', () => {
      throw new Error('disk full')
    })
    await act(() => i18n.changeLanguage('zh-CN'))
    await userEvent.click(screen.getByRole('button', { name: '创建触发器' }))
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('保存失败：disk full'))
    expect(peer.params('triggers.cronSave')).toHaveLength(2)
  })

  it('a phrase the parser refuses shows its reason and keeps Create disabled', async () => {
    scriptBridge({ unanswered: 'null' })
    render(<TriggersPanel />)
    await userEvent.click(screen.getByRole('button', { name: '+ New Trigger' }))
    const schedule = screen.getByLabelText('Schedule')
    await userEvent.clear(schedule)
    expect(screen.getByText(/Type a natural-language phrase/)).toBeTruthy()
    await userEvent.type(schedule, 'every 5min')
    await userEvent.type(screen.getByLabelText('Prompt Message'), 'x')
    expect(document.querySelector('[data-schedule-parse]')!.textContent).toMatch(/^couldn't recognize this schedule/)
    expect((screen.getByRole('button', { name: 'Create Trigger' }) as HTMLButtonElement).disabled).toBe(true)
  })

  it('parses the schedule once per keystroke, and not at all while other fields are typed into', async () => {
    scriptBridge({ unanswered: 'null' })
    render(<TriggersPanel />)
    await userEvent.click(screen.getByRole('button', { name: '+ New Trigger' }))
    const schedule = screen.getByLabelText('Schedule')
    await userEvent.clear(schedule)
    vi.mocked(parseSchedule).mockClear()
    await userEvent.type(schedule, '每天 9点')
    expect(vi.mocked(parseSchedule).mock.calls.map(([text]) => text)).toEqual(['每', '每天', '每天 ', '每天 9', '每天 9点'])
    expect(document.querySelector('[data-schedule-parse] .font-mono')!.textContent).toBe('0 9 * * *')
    await userEvent.type(screen.getByLabelText('Prompt Message'), 'hello')
    expect(parseSchedule).toHaveBeenCalledTimes(5)
  })

  it('rows: badges, cut texts, run times and odd records', () => {
    scriptBridge({
      unanswered: 'null',
      answers: {
        'triggers.cronList': () => {
          throw new Error('offline')
        },
      },
    })
    setJobs([
      job({ id: 'a', enabled: false, consecutiveFailures: 2 }),
      job({ id: 'b', enabled: false, consecutiveFailures: 4, lastError: 'e'.repeat(150), message: 'm'.repeat(90) }),
      job({
        id: 'c',
        enabled: true,
        consecutiveFailures: 5,
        lastRun: '2026-01-02T03:04:05.000Z',
        lastResult: 'skipped',
        nextRun: 'not a date',
        scheduleDescription: '每天',
      }),
      { id: 'd', name: 7, schedule: null, enabled: 'yes', consecutiveFailures: 'x', lastRun: 12 },
      { name: 'no id' },
      'garbage',
    ])
    render(<TriggersPanel />)
    expect(document.querySelectorAll('[data-trigger-row]')).toHaveLength(4)
    expect(row('a').querySelector('[data-badge]')!.textContent).toBe('Paused')
    expect(row('b').querySelector('[data-badge]')!.textContent).toBe('Auto-paused after 4 consecutive failures')
    expect(row('c').querySelector('[data-badge]')!.textContent).toBe('Active')
    expect(row('b').querySelector('[data-last-error]')!.textContent).toBe(`Error: ${'e'.repeat(100)}...`)
    expect(within(row('b')).getByText(`${'m'.repeat(80)}...`)).toBeTruthy()
    expect(row('c').textContent).toContain('0 9 * * * · 每天')
    expect(row('c').querySelector('[data-run-times]')!.textContent).toBe(`Last: ${new Date('2026-01-02T03:04:05.000Z').toLocaleString('en-US')} (skipped)`)
    expect(row('d').querySelector('[data-run-times]')!.textContent).toBe('Never run')
  })

  it('history opens one job at a time and closes without a request; run now and pause report failures', async () => {
    const peer = scriptBridge({
      unanswered: 'null',
      answers: {
        'triggers.cronList': listOf,
        'triggers.cronHistory': (p) =>
          p!.id === 'a'
            ? []
            : [
                { id: 'r1', startedAt: '2026-01-02T03:04:05.000Z', status: 'boom', error: 'exit 1' },
                { id: 'r2', status: 'success' },
              ],
        'triggers.cronRunOnce': () => ({ success: false, error: 'agent busy' }),
        'triggers.cronToggle': () => {
          throw new Error('no such job')
        },
      },
    })
    setJobs([job({ id: 'a' }), job({ id: 'b', name: 'Other' })])
    render(<TriggersPanel />)
    await userEvent.click(within(row('a')).getByRole('button', { name: 'History' }))
    expect(await within(row('a')).findByText('No runs recorded yet.')).toBeTruthy()
    await userEvent.click(within(row('b')).getByRole('button', { name: 'History' }))
    expect(await within(row('b')).findByText('exit 1')).toBeTruthy()
    expect(within(row('b')).getByText('Never')).toBeTruthy()
    expect(row('a').querySelector('[data-trigger-history]')).toBeNull()
    await userEvent.click(within(row('b')).getByRole('button', { name: 'Hide history' }))
    expect(row('b').querySelector('[data-trigger-history]')).toBeNull()
    expect(peer.params('triggers.cronHistory')).toEqual([
      { id: 'a', limit: 10 },
      { id: 'b', limit: 10 },
    ])

    await userEvent.click(within(row('a')).getByRole('button', { name: 'Run now' }))
    expect((await screen.findByRole('alert')).textContent).toBe('agent busy')
    await userEvent.click(screen.getByRole('button', { name: 'Close' }))
    await userEvent.click(within(row('a')).getByRole('button', { name: 'Pause' }))
    expect((await screen.findByRole('alert')).textContent).toBe('no such job')
    expect(peer.params('triggers.cronToggle')).toEqual([{ id: 'a' }])
  })

  it('deletes after the question that names the job', async () => {
    const peer = scriptBridge({ unanswered: 'null', answers: { 'triggers.cronList': listOf, 'triggers.cronRemove': () => [] } })
    setJobs([job({ id: 'a', name: 'Nightly' })])
    render(<TriggersPanel />)
    await userEvent.click(within(row('a')).getByRole('button', { name: 'Delete' }))
    const box = await screen.findByRole('dialog')
    expect(within(box).getAllByText('Delete trigger "Nightly"?').length).toBeGreaterThan(0)
    await userEvent.click(within(box).getByRole('button', { name: 'Delete' }))
    await waitFor(() => expect(screen.getByText('No triggers configured yet.')).toBeTruthy())
    expect(peer.params('triggers.cronRemove')).toEqual([{ id: 'a' }])
  })

  it('editing a plan-only job opens the advanced section; support notes follow the agent; an update event keeps the draft', async () => {
    scriptBridge({ unanswered: 'null', answers: { 'triggers.cronList': listOf } })
    setJobs([job({ id: 'a', permissionProfile: 'plan_only', agentType: 'kimi' })])
    render(<TriggersPanel />)
    await userEvent.click(within(row('a')).getByRole('button', { name: 'Edit' }))
    expect(document.querySelector('[data-trigger-advanced]')).toBeTruthy()
    expect(screen.getByText('Edit: Daily')).toBeTruthy()
    await userEvent.click(screen.getByRole('combobox', { name: 'Permission profile' }))
    const notes = () => [...document.querySelectorAll('[role="option"] [data-support]')].map((n) => n.getAttribute('data-support'))
    expect(notes()).toEqual(['unsupported', 'unsupported'])
    await userEvent.keyboard('{Escape}')
    await userEvent.click(screen.getByRole('combobox', { name: 'Agent backend' }))
    await userEvent.click(await screen.findByRole('option', { name: 'qoder' }))
    await userEvent.click(screen.getByRole('combobox', { name: 'Permission profile' }))
    expect(notes()).toEqual(['unknown', 'unknown', 'unknown'])
    await userEvent.keyboard('{Escape}')

    const message = screen.getByLabelText('Prompt Message')
    await userEvent.type(message, ' more')
    act(() => bridge.handleIncoming({ kind: 'event', channel: 'triggers.onJobUpdated', data: { jobs: [job({ id: 'a', message: 'changed elsewhere' })] } }))
    expect((screen.getByLabelText('Prompt Message') as HTMLTextAreaElement).value).toBe('hello more')
    expect(within(row('a')).getByText('changed elsewhere')).toBeTruthy()
  })

  it('each opening of the dialog starts a fresh panel', async () => {
    scriptBridge({ unanswered: 'null' })
    render(<TriggersDialog />)
    act(() => triggersDialogStore.open())
    // The panel's code loads on the first opening.
    await userEvent.click(await screen.findByRole('button', { name: '+ New Trigger' }))
    await userEvent.type(screen.getByLabelText('Prompt Message'), 'half written')
    act(() => triggersDialogStore.close())
    act(() => triggersDialogStore.open())
    expect(screen.queryByLabelText('Prompt Message')).toBeNull()
    expect(triggersDialogStore.getState().openCount).toBeGreaterThanOrEqual(2)
  })
})
