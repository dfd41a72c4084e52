import { cleanup, render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { Markdown, useMarkdownReady } from './markdownLoader'

afterEach(cleanup)

function Gate({ needed }: { needed: boolean }) {
  return <p data-testid="gate">{useMarkdownReady(needed) ? 'ready' : 'waiting'}</p>
}

// One file, in order: the renderer is not in at the start and stays in once loaded.
describe('the Markdown renderer loaded behind the first screen', () => {
  it('a view that does not need it yet leaves it unloaded; one that does waits for it', async () => {
    render(<Gate needed={false} />)
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(screen.getByTestId('gate').textContent).toBe('waiting')
    cleanup()
    const { container } = render(
      <>
        <Gate needed />
        <Markdown>{'some **bold** text'}</Markdown>
      </>,
    )
    // Until it is in, the text shows as written.
    expect(screen.getByTestId('gate').textContent).toBe('waiting')
    expect(screen.getByText('some **bold** text')).toBeTruthy()
    // The first import of the parser takes a while under the test transform.
    await waitFor(() => expect(screen.getByTestId('gate').textContent).toBe('ready'), { timeout: 20000 })
    await waitFor(() => expect(container.querySelector('strong')?.textContent).toContain('bold'))
  })

  it('once in, a new text is drawn by the renderer in its first commit', () => {
    const { container } = render(<Markdown>{'more **bold**'}</Markdown>)
    expect(container.querySelector('strong')?.textContent).toContain('bold')
    render(<Gate needed={false} />)
    expect(screen.getByTestId('gate').textContent).toBe('ready')
  })
})
