import { cleanup, render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { PAGE_CHARS } from './markdownBounds'
import { Markdown } from './markdownLoader'

afterEach(cleanup)

// One file, in order: the renderer is not in at the start and stays in once loaded.
describe('the Markdown renderer loaded behind the first screen', () => {
  it('until it is in, a text shows as written (a long one its first page only); then it is drawn by the renderer', async () => {
    const long = 'lorem ipsum dolor sit amet '.repeat(40_000)
    const { container: longBox } = render(<Markdown>{long}</Markdown>)
    const shown = longBox.textContent ?? ''
    expect(shown.length).toBeGreaterThan(PAGE_CHARS * 0.9)
    expect(shown.length).toBeLessThanOrEqual(PAGE_CHARS)
    expect(long.startsWith(shown)).toBe(true)
    const { container } = render(<Markdown>{'some **bold** text'}</Markdown>)
    expect(screen.getByText('some **bold** text')).toBeTruthy()
    // The first import of the parser takes a while under the test transform.
    await waitFor(() => expect(container.querySelector('strong')?.textContent).toContain('bold'))
  })

  it('once in, a new text is drawn by the renderer in its first commit', () => {
    const { container } = render(<Markdown>{'more **bold**'}</Markdown>)
    expect(container.querySelector('strong')?.textContent).toContain('bold')
  })
})
