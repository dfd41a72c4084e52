import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useEffect } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../lib/i18n'
import { i18n } from '../lib/i18n'
import { RegionBoundary } from './RegionBoundary'

const reported = vi.hoisted(() => [] as Array<{ error: unknown; stack: string | null }>)
vi.mock('../lib/telemetry', () => ({ reportRenderError: (error: unknown, stack: string | null) => reported.push({ error, stack }) }))

// Throws while `broken.now` holds, drawing its text otherwise.
const broken = { now: true }
function Fragile({ text }: { text: string }) {
  if (broken.now) throw new Error(`${text} broke`)
  return <p>{text} works</p>
}

beforeEach(() => {
  reported.length = 0
  broken.now = true
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

describe('RegionBoundary', () => {
  it('shows the notice in place of the part only, reports the crash, and draws the part afresh on "Reload this part"', () => {
    const failures: unknown[] = []
    const reloads: number[] = []
    render(
      <div>
        <p>next to it</p>
        <RegionBoundary region="member-column" onFailure={(e) => failures.push(e)} onReload={() => reloads.push(1)}>
          <Fragile text="column" />
        </RegionBoundary>
      </div>,
    )
    expect(screen.getByText('next to it')).toBeTruthy()
    const notice = document.querySelector('[data-region-failed="member-column"]')!
    expect(notice.textContent).toContain('column broke')
    expect(reported).toHaveLength(1)
    expect((reported[0].error as Error).message).toBe('column broke')
    expect(reported[0].stack).toContain('Fragile')
    expect(failures).toHaveLength(1)
    expect(console.error).toHaveBeenCalledWith('[RegionBoundary] member-column failed:', expect.any(Error), expect.any(String))

    broken.now = false
    fireEvent.click(screen.getByRole('button', { name: 'Reload this part' }))
    expect(screen.getByText('column works')).toBeTruthy()
    expect(reloads).toHaveLength(1)
    expect(document.querySelector('[data-region-failed]')).toBeNull()
  })

  it.each([
    ['en-US', 'Reload this part'],
    ['zh-CN', '重新加载此部分'],
  ])('in %s the button reads %s; a page without translations passes its own texts', async (language, reload) => {
    await act(() => i18n.changeLanguage(language))
    try {
      render(
        <>
          <RegionBoundary region="a">
            <Fragile text="a" />
          </RegionBoundary>
          <RegionBoundary region="notch" texts={{ failed: 'Notch failed', reload: 'Again' }}>
            <Fragile text="b" />
          </RegionBoundary>
        </>,
      )
      expect(screen.getByRole('button', { name: reload })).toBeTruthy()
      expect(screen.getByRole('button', { name: 'Again' })).toBeTruthy()
      expect(screen.getByText('Notch failed')).toBeTruthy()
    } finally {
      await act(() => i18n.changeLanguage('en-US'))
    }
  })

  it('a new reset key (another session shown) clears the notice; a part that works is not remounted by it', () => {
    const counts = { mounts: 0 }
    function Counted() {
      useEffect(() => {
        counts.mounts += 1
      }, [])
      return <Fragile text="pane" />
    }
    const view = render(
      <RegionBoundary region="chat-pane" resetKey="s1">
        <Counted />
      </RegionBoundary>,
    )
    expect(document.querySelector('[data-region-failed="chat-pane"]')).toBeTruthy()
    broken.now = false
    view.rerender(
      <RegionBoundary region="chat-pane" resetKey="s2">
        <Counted />
      </RegionBoundary>,
    )
    expect(screen.getByText('pane works')).toBeTruthy()
    const before = counts.mounts
    view.rerender(
      <RegionBoundary region="chat-pane" resetKey="s3">
        <Counted />
      </RegionBoundary>,
    )
    expect(screen.getByText('pane works')).toBeTruthy()
    // Rendered again with the new props, but not thrown away.
    expect(counts.mounts).toBe(before)
  })
})
