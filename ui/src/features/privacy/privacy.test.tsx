import { useState } from 'react'
import { act, cleanup, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../lib/i18n'
import { scriptBridge, type ScriptedBridge } from '../../testing/scriptedBridge'
import { FeedbackDialog } from './FeedbackDialog'
import { previewKb, previewText, readSubmitAnswer } from './feedbackRules'
import { PrivacyTab } from './PrivacyTab'
import { readTelemetryState } from './telemetryState'

Element.prototype.scrollIntoView ??= () => {}
Element.prototype.hasPointerCapture ??= () => false
Element.prototype.releasePointerCapture ??= () => {}

const UUID = '3f2a9c1e-7b4d-4e2a-9f00-123456789abc'
const state = (fields: Record<string, unknown>) => ({ available: true, consentPrompted: true, crashReports: true, anonId: UUID, ...fields })

let peer: ScriptedBridge

beforeEach(() => {
  peer = scriptBridge()
})

afterEach(async () => {
  cleanup()
  peer.detach()
  vi.restoreAllMocks()
  await i18n.changeLanguage('en-US')
})

describe('privacy rules', () => {
  it.each([
    ['a full state', state({}), { available: true, consentPrompted: true, crashReports: true, anonId: UUID }],
    ['undecided', state({ crashReports: null, anonId: null }), { available: true, consentPrompted: true, crashReports: null, anonId: null }],
    [
      'odd types',
      { available: 'yes', consentPrompted: 1, crashReports: 'true', anonId: 7 },
      { available: false, consentPrompted: false, crashReports: null, anonId: null },
    ],
    ['an older answer', { enabled: false, consentPrompted: true, anonId: 'x' }, { available: false, consentPrompted: true, crashReports: null, anonId: 'x' }],
    ['not an object', 'ok', null],
    ['a list', [1], null],
  ])('reads %s', (_name, input, expected) => {
    expect(readTelemetryState(input)).toEqual(expected)
  })

  it.each([
    [
      { success: true, reportId: 'R1' },
      { ok: true, reportId: 'R1' },
    ],
    [{ success: true }, { ok: false, error: 'unknown' }],
    [
      { success: false, error: 'crash_reporting_not_configured' },
      { ok: false, error: 'crash_reporting_not_configured' },
    ],
    [{ success: false }, { ok: false, error: 'unknown' }],
    [null, { ok: false, error: 'unknown' }],
  ])('submit answer %j', (answer, expected) => {
    expect(readSubmitAnswer(answer)).toEqual(expected)
  })

  it('cuts a long preview to its last 8,000 characters and rounds the size', () => {
    const logs = 'a'.repeat(12_000) + 'b'.repeat(8_000)
    expect(previewText(logs)).toBe('…' + 'b'.repeat(8_000))
    expect(previewText('short')).toBe('short')
    expect([previewKb(1_536), previewKb(511), previewKb(0)]).toEqual([2, 0, 0])
  })
})

describe('PrivacyTab', () => {
  it.each([
    [
      'en-US',
      { loading: 'Loading…', switch: 'Send crash reports', hint: 'Changes take effect after the next restart.', reset: 'Reset', resetting: 'Resetting…' },
    ],
    ['zh-CN', { loading: '加载中…', switch: '发送崩溃报告', hint: '改动需要下次启动后生效。', reset: '重置', resetting: '重置中…' }],
  ])('in %s: loads, shows the short id, switches and resets', async (language, text) => {
    await i18n.changeLanguage(language)
    render(<PrivacyTab />)
    expect(screen.getByText(text.loading)).toBeTruthy()
    const get = peer.requests('telemetry.get')[0]
    await peer.settle(get, { result: state({}) })
    expect(screen.getByText('3f2a9c1e…')).toBeTruthy()
    expect(screen.getByText(text.hint)).toBeTruthy()

    await userEvent.click(screen.getByRole('switch', { name: text.switch }))
    expect(peer.params('telemetry.setEnabled')).toEqual([{ enabled: false }])
    await peer.settle(peer.requests('telemetry.setEnabled')[0], { result: state({ crashReports: false }) })
    expect(screen.queryByText('3f2a9c1e…')).toBeNull()
    expect(screen.getByText(text.hint)).toBeTruthy()

    peer.emit('telemetry.onState', state({}))
    await userEvent.click(screen.getByRole('button', { name: text.reset }))
    expect(screen.getByRole('button', { name: text.resetting }).hasAttribute('disabled')).toBe(true)
    await peer.settle(peer.requests('telemetry.resetAnonId')[0], { result: state({ anonId: 'aaaaaaaa-new' }) })
    expect(screen.getByText('aaaaaaaa…')).toBeTruthy()
    expect(screen.getByRole('button', { name: text.reset }).hasAttribute('disabled')).toBe(false)
  })

  it('a backend without an endpoint: switch disabled, the unavailable line, no banner or id rows', () => {
    peer.answer('telemetry.get', () => state({ available: false, consentPrompted: false, crashReports: null }))
    render(<PrivacyTab />)
    return waitFor(() => {
      expect(screen.getByText(/compiled without a crash-reporting endpoint/)).toBeTruthy()
      expect((screen.getByRole('switch') as HTMLButtonElement).disabled).toBe(true)
      expect(document.querySelector('[data-consent-banner]')).toBeNull()
      expect(screen.queryByText('Anonymous installation ID')).toBeNull()
      expect(screen.queryByText('Changes take effect after the next restart.')).toBeNull()
    })
  })

  it('the consent banner: "Not now" marks the question answered, "Enable" switches on', async () => {
    peer.answer('telemetry.get', () => state({ consentPrompted: false, crashReports: null, anonId: null }))
    peer.answer('telemetry.markConsentPrompted', () => state({ crashReports: null, anonId: null }))
    render(<PrivacyTab />)
    await userEvent.click(await screen.findByRole('button', { name: 'Not now' }))
    await waitFor(() => expect(document.querySelector('[data-consent-banner]')).toBeNull())
    expect(peer.requests('telemetry.markConsentPrompted')).toHaveLength(1)

    peer.emit('telemetry.onState', state({ consentPrompted: false, crashReports: null, anonId: null }))
    peer.answer('telemetry.setEnabled', () => state({ anonId: null }))
    await userEvent.click(screen.getByRole('button', { name: 'Enable' }))
    await screen.findByText('(none yet)')
    expect(peer.params('telemetry.setEnabled')).toEqual([{ enabled: true }])
    expect(screen.getByRole('button', { name: 'Reset' }).hasAttribute('disabled')).toBe(true)
  })

  it('failures change nothing: a failed get stays loading until an event, a failed switch keeps the state', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    peer.answer('telemetry.get', () => {
      throw new Error('down')
    })
    render(<PrivacyTab />)
    await waitFor(() => expect(log).toHaveBeenCalledWith('[telemetry] get failed:', expect.any(Error)))
    expect(screen.getByText('Loading…')).toBeTruthy()
    peer.emit('telemetry.onState', state({}))
    peer.answer('telemetry.setEnabled', () => {
      throw new Error('nope')
    })
    await userEvent.click(screen.getByRole('switch'))
    await waitFor(() => expect(peer.requests('telemetry.setEnabled')).toHaveLength(1))
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true')
  })

  it('an answer after the tab closed is dropped', async () => {
    const view = render(<PrivacyTab />)
    view.unmount()
    await peer.settle(peer.requests('telemetry.get')[0], { result: state({}) })
    expect(document.body.textContent).toBe('')
  })
})

describe('FeedbackDialog', () => {
  function Host({ onChange }: { onChange: (open: boolean) => void }) {
    return <FeedbackDialog open onOpenChange={onChange} />
  }

  it.each([
    [
      'en-US',
      { submit: 'Submit Report', submitting: 'Submitting…', success: 'Thanks! Report submitted. ID: #R-42', preview: 'Preview logs that will be uploaded' },
    ],
    ['zh-CN', { submit: '提交反馈', submitting: '提交中…', success: '已收到，反馈编号：#R-42', preview: '预览将要上传的日志' }],
  ])('in %s: previews, submits the text as typed with the module, shows the id', async (language, text) => {
    await i18n.changeLanguage(language)
    const onChange = vi.fn()
    render(<Host onChange={onChange} />)
    const submit = screen.getByRole('button', { name: text.submit })
    expect(submit.hasAttribute('disabled')).toBe(true)
    const area = screen.getByRole('textbox')
    expect(document.activeElement).toBe(area)
    await userEvent.click(area)
    await userEvent.paste('   ')
    expect(submit.hasAttribute('disabled')).toBe(true)
    await userEvent.paste('it broke ')

    await userEvent.click(screen.getByRole('button', { name: text.preview }))
    await peer.settle(peer.requests('feedback.previewLogs')[0], { result: { logs: 'x'.repeat(20_000), bytes: 1_536 } })
    expect(screen.getByText(/~2 KB|约 2 KB/)).toBeTruthy()
    expect(document.querySelector('[data-log-preview]')?.textContent).toBe('…' + 'x'.repeat(8_000))

    await userEvent.click(screen.getByRole('combobox'))
    await userEvent.click(await screen.findByRole('option', { name: language === 'en-US' ? 'MCP tools' : 'MCP 工具' }))
    await userEvent.click(submit)
    expect(screen.getByRole('button', { name: text.submitting }).hasAttribute('disabled')).toBe(true)
    expect((area as HTMLTextAreaElement).disabled).toBe(true)
    await peer.settle(peer.requests('feedback.submit')[0], { result: { success: true, reportId: 'R-42' } })
    expect(peer.params('feedback.submit')).toEqual([{ description: '   it broke ', module: 'mcp' }])
    expect(screen.getByText(text.success)).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'OK' }))
    expect(onChange).toHaveBeenCalledWith(false)
  })

  it.each([
    ['not configured', { error: undefined, result: { success: false, error: 'crash_reporting_not_configured' } }, /not configured for this build/],
    ['success without an id', { error: undefined, result: { success: true } }, 'Submission failed: unknown'],
    ['a failed request', { error: 'Bridge request timeout: feedback.submit', result: undefined }, 'Submission failed: Bridge request timeout: feedback.submit'],
  ])('%s: the error shows, the text stays and can be sent again', async (_name, reply, shown) => {
    render(<Host onChange={() => {}} />)
    await userEvent.type(screen.getByRole('textbox'), 'text')
    await userEvent.click(screen.getByRole('button', { name: 'Submit Report' }))
    const frame = peer.requests('feedback.submit')[0]
    await peer.settle(frame, reply.error ? { error: reply.error } : { result: reply.result })
    expect(screen.getByRole('alert').textContent).toMatch(shown)
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('text')
    await userEvent.click(screen.getByRole('button', { name: 'Submit Report' }))
    expect(peer.requests('feedback.submit')).toHaveLength(2)
  })

  it('a preview running at a close does not turn up at the next opening; a report on its way does, with its id', async () => {
    function Host() {
      const [open, setOpen] = useState(true)
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            reopen
          </button>
          <FeedbackDialog open={open} onOpenChange={setOpen} />
        </>
      )
    }
    render(<Host />)
    await userEvent.type(screen.getByRole('textbox'), 'it broke')
    await userEvent.click(screen.getByRole('button', { name: 'Preview logs that will be uploaded' }))
    await userEvent.click(screen.getByRole('button', { name: 'Submit Report' }))
    await userEvent.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    await userEvent.click(screen.getByRole('button', { name: 'reopen' }))
    await peer.settle(peer.requests('feedback.previewLogs')[0], { result: { logs: 'old log', bytes: 7 } })
    expect(document.querySelector('[data-log-preview]')).toBeNull()
    expect(screen.getByRole('button', { name: 'Preview logs that will be uploaded' })).toBeTruthy()
    const area = screen.getByRole('textbox') as HTMLTextAreaElement
    expect([area.value, area.disabled]).toEqual(['it broke', true])
    expect(screen.getByRole('button', { name: 'Submitting…' }).hasAttribute('disabled')).toBe(true)

    // Answered while the dialog is closed: the next opening shows the id.
    await userEvent.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    await peer.settle(peer.requests('feedback.submit')[0], { result: { success: true, reportId: 'R-OLD' } })
    await userEvent.click(screen.getByRole('button', { name: 'reopen' }))
    expect(screen.getByText('Thanks! Report submitted. ID: #R-OLD')).toBeTruthy()
    expect(peer.requests('feedback.submit')).toHaveLength(1)
    await userEvent.click(screen.getByRole('button', { name: 'OK' }))
    await userEvent.click(screen.getByRole('button', { name: 'reopen' }))
    expect([(screen.getByRole('textbox') as HTMLTextAreaElement).value, screen.queryByText(/R-OLD/)]).toEqual(['', null])
  })

  it('refuses the 5,001st character, shows a preview error, and starts over after a close', async () => {
    const { rerender } = render(<FeedbackDialog open onOpenChange={() => {}} />)
    const area = screen.getByRole('textbox') as HTMLTextAreaElement
    await userEvent.click(area)
    await userEvent.paste('y'.repeat(5_001))
    expect(area.value).toHaveLength(5_000)
    await userEvent.click(screen.getByRole('button', { name: 'Preview logs that will be uploaded' }))
    expect(screen.getByText('Loading preview…')).toBeTruthy()
    await peer.settle(peer.requests('feedback.previewLogs')[0], { error: 'no logs' })
    expect(screen.getByText('Could not load preview: no logs')).toBeTruthy()

    await userEvent.keyboard('{Escape}')
    rerender(<FeedbackDialog open={false} onOpenChange={() => {}} />)
    rerender(<FeedbackDialog open onOpenChange={() => {}} />)
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('')
    expect(screen.getByRole('button', { name: 'Preview logs that will be uploaded' })).toBeTruthy()
    act(() => {})
  })
})
