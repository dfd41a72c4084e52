import { describe, expect, it } from 'vitest'
import { cutText, isAutoPaused, profileSupport, readCronJob, usesAdvancedSettings, newCronJob } from './cronJobs'

describe('cron job rules', () => {
  it.each([
    [undefined, ['supported', 'supported', 'supported']],
    ['claude', ['supported', 'supported', 'supported']],
    ['kimi', ['supported', 'unsupported', 'unsupported']],
    ['qwen', ['supported', 'unsupported', 'unsupported']],
    ['qoder', ['unknown', 'unknown', 'unknown']],
    ['opencode', ['supported', 'equivalent', 'supported']],
    ['somebody', ['unknown', 'unknown', 'unknown']],
    ['constructor', ['unknown', 'unknown', 'unknown']],
  ])('profile support for %s', (agent, expected) => {
    expect((['auto', 'edits_only', 'plan_only'] as const).map((p) => profileSupport(agent, p))).toEqual(expected)
  })

  it.each([
    [false, 2, false],
    [false, 3, true],
    [true, 5, false],
  ])('enabled %s with %i failures: auto-paused %s', (enabled, failures, paused) => {
    expect(isAutoPaused({ enabled, consecutiveFailures: failures })).toBe(paused)
  })

  it('cuts long texts with three dots', () => {
    expect(cutText('a'.repeat(100), 100)).toBe('a'.repeat(100))
    expect(cutText('a'.repeat(101), 100)).toBe(`${'a'.repeat(100)}...`)
  })

  it.each([
    [{}, false],
    [{ agentType: 'codex' }, true],
    [{ timezone: 'Asia/Shanghai' }, true],
    [{ executionMode: 'new_session' as const }, true],
    [{ permissionProfile: 'edits_only' as const }, true],
    [{ cwd: '/w' }, true],
  ])('advanced settings in use: %o', (patch, open) => expect(usesAdvancedSettings({ ...newCronJob('x'), ...patch })).toBe(open))

  it('reads odd records as defaults and keeps fields it does not know', () => {
    expect(readCronJob({ id: 'a', name: 3, enabled: 'no', permissionProfile: 'root', runCount: Infinity, future: { x: 1 } })).toEqual({
      ...newCronJob('a'),
      future: { x: 1 },
    })
    expect(readCronJob({ id: '' })).toBeNull()
    expect(readCronJob([1])).toBeNull()
  })
})
