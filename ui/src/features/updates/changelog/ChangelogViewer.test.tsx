import { cleanup, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { i18n } from '../../../lib/i18n'
import { ChangelogViewer } from './ChangelogViewer'
import { buildReleaseNotes } from './releaseNotes'
import { loadMarkdown } from '../../../components/markdown'

// The renderer loads behind the first screen in the app; here it is in before the first draw.
beforeAll(() => loadMarkdown())

const notes = buildReleaseNotes({
  'v1.0.1.md': "# v1.0.1\r\n\r\n## What's New\r\n- Only English\r\n",
  'v1.0.2.md': "# v1.0.2\r\n\r\n## 更新内容\r\n- **中文**说明\r\n\r\n## What's New\r\n- **English** note\r\n",
  'v1.0.0.md': '# v1.0.0\r\n',
})

afterEach(async () => {
  cleanup()
  await i18n.changeLanguage('en-US')
})

describe('ChangelogViewer', () => {
  it('renders nothing without notes', () => {
    const { container } = render(<ChangelogViewer notes={[]} />)
    expect(container.innerHTML).toBe('')
  })

  it.each([
    ['en-US', 'Changelog', 'English note', 'Only English'],
    ['zh-CN', '更新日志', '中文说明', 'Only English'],
  ])('in %s: rows newest first and closed; each opens on its own', async (language, title, newest, older) => {
    await i18n.changeLanguage(language)
    render(<ChangelogViewer notes={notes} />)
    expect(screen.getByText(title)).toBeTruthy()
    const rows = screen.getAllByRole('button')
    expect(rows.map((b) => b.textContent)).toEqual(['v1.0.2', 'v1.0.1', 'v1.0.0'])
    expect(rows.every((b) => b.getAttribute('aria-expanded') === 'false')).toBe(true)

    await userEvent.click(rows[0])
    await userEvent.click(rows[1])
    // The renderer pads bold markers with zero-width spaces.
    expect(
      document
        .querySelectorAll('[data-release-text]')[0]
        .textContent!.replace(/\u200b/g, '')
        .trim(),
    ).toBe(newest)
    expect(screen.getByText(older)).toBeTruthy()
    expect(document.querySelector('[data-release-text] strong')).toBeTruthy()
    // An empty note shows nothing under its row.
    await userEvent.click(rows[2])
    expect(document.querySelectorAll('[data-release-text]')).toHaveLength(2)
    await userEvent.click(rows[0])
    expect(rows[0].getAttribute('aria-expanded')).toBe('false')
    expect(document.querySelectorAll('[data-release-text]')).toHaveLength(1)
  })
})
