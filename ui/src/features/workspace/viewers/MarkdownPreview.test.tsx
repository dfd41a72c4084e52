import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { PreviewProvider } from '../preview/PreviewProvider'
import { WorkspaceProvider } from '../tree/WorkspaceProvider'
import { MarkdownPreview } from './MarkdownPreview'
import { loadMarkdown } from '../../../components/markdown'

// The renderer loads behind the first screen in the app; here it is in before the first draw.
beforeAll(() => loadMarkdown())

let calls: { channel: string; params: Record<string, unknown> }[]
beforeEach(() => {
  calls = []
  vi.spyOn(bridge, 'invoke').mockImplementation(async (descriptor, params) => {
    calls.push({ channel: descriptor.channel, params: (params ?? {}) as Record<string, unknown> })
    return null
  })
})
afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

const mentions = (text: string) => calls.filter((c) => JSON.stringify(c.params).includes(text)).map((c) => c.channel)

describe('Markdown preview', () => {
  it("draws with the chat's renderer and resolves images and links against the document's folder", async () => {
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <MarkdownPreview
            path="/w/docs/readme.md"
            content={'---\ncover: img/c.png\n---\n# Title\n\nSee [the guide](guide/intro.md).\n\n![pic](img/a.png)\n'}
          />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    expect(screen.getByRole('heading', { name: 'Title' })).toBeTruthy()
    expect(screen.queryByText('cover: img/c.png')).toBeNull()
    await waitFor(() => expect(mentions('/w/docs/img/a.png')).toContain('workspace.readImageBase64'))
    expect(mentions('/w/docs/img/c.png')).toContain('workspace.readImageBase64')

    fireEvent.click(screen.getByRole('link', { name: 'the guide' }))
    await waitFor(() => expect(mentions('/w/docs/guide/intro.md').length).toBeGreaterThan(0))
  })

  // The rendered link's target is percent-encoded; the file opened is the one named.
  it.each([
    ['[doc](文档.md)', '/w/docs/文档.md'],
    ['[doc](<my notes.md>)', '/w/docs/my notes.md'],
    ['[doc](my%20notes.md)', '/w/docs/my notes.md'],
  ])('opens %s as %s', async (content, path) => {
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <MarkdownPreview path="/w/docs/readme.md" content={content} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    fireEvent.click(screen.getByRole('link', { name: 'doc' }))
    await waitFor(() => expect(mentions(path).length).toBeGreaterThan(0))
    expect(mentions('%')).toEqual([])
  })

  // A 5 MB document held the preview for minutes: it is drawn a page at a time, huge pieces plainly.
  it('draws a huge document whole, a bounded slice at a time, with no "show more"', async () => {
    const content = `# Log\n\n${'x'.repeat(2_000_000)}\n\n${'>'.repeat(10_000)} deep\n\n${'- entry\n'.repeat(400_000)}`
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <MarkdownPreview path="/w/big.md" content={content} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    const preview = screen.getByTestId('markdown-preview')
    expect(screen.getByRole('heading', { name: 'Log' })).toBeTruthy()
    // The first frame holds a bounded slice; the rest comes in the frames after it.
    expect(preview.querySelectorAll('*').length).toBeLessThan(100)
    expect((preview.textContent ?? '').length).toBeLessThan(60_000)
    expect(preview.querySelector('[data-drawing]')).not.toBeNull()
    // The 2 MB paragraph is past what is parsed and shows as plain text.
    await waitFor(() => expect(preview.querySelector('.markdown-plain')).not.toBeNull())
    expect(screen.queryByRole('button', { name: /show more/i })).toBeNull()
  })
})
