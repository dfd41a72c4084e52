import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import '../../../lib/i18n'
import { WebPreviewBar, WebPreviewFrame } from './WebPreview'

afterEach(cleanup)

describe('web preview of an address no frame or browser can show', () => {
  it.each(['ws://localhost:3000/socket', 'wss://127.0.0.1:8443/'])('%s gets a message, not a dead button', (url) => {
    render(<WebPreviewFrame url={url} refreshKey={0} />)
    expect(screen.getByTestId('web-preview-unsupported').textContent).toBe(`${url} cannot be shown here or opened in a browser`)
    expect(screen.queryByRole('button', { name: 'Open in browser' })).toBeNull()
  })

  it('the bar offers "Open in browser" only for an address the browser can open', () => {
    const { rerender } = render(<WebPreviewBar url="ws://localhost:3000/" onNavigate={() => {}} onRefresh={() => {}} onClose={() => {}} />)
    expect((screen.getByRole('button', { name: 'Open in browser' }) as HTMLButtonElement).disabled).toBe(true)
    rerender(<WebPreviewBar url="http://localhost:3000/" onNavigate={() => {}} onRefresh={() => {}} onClose={() => {}} />)
    expect((screen.getByRole('button', { name: 'Open in browser' }) as HTMLButtonElement).disabled).toBe(false)
  })

  it('an outside https page keeps its hint and button', () => {
    render(<WebPreviewFrame url="https://example.org/" refreshKey={0} />)
    expect(screen.getByText('External sites can only be opened in the browser')).toBeTruthy()
    expect(screen.getByRole('button', { name: 'Open in browser' })).toBeTruthy()
  })
})

describe('web preview address field', () => {
  it('shows the address loaded once a typed one is entered', () => {
    const loaded: string[] = []
    render(<WebPreviewBar url={null} onNavigate={(u) => loaded.push(u)} onRefresh={() => {}} onClose={() => {}} />)
    const field = screen.getByRole('textbox', { name: 'Enter URL...' }) as HTMLInputElement
    field.focus()
    fireEvent.change(field, { target: { value: 'localhost:5173' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(loaded).toEqual(['http://localhost:5173'])
    expect(field.value).toBe('http://localhost:5173')
  })
})
