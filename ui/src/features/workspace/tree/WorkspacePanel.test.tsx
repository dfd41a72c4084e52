import { act, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { localTransport } from '../../../lib/transport'
import { PreviewProvider } from '../preview/PreviewProvider'
import { WorkspacePanel } from './WorkspacePanel'
import { WorkspaceProvider } from './WorkspaceProvider'

let listings: number
let failListing: boolean

beforeEach(() => {
  localStorage.clear()
  listings = 0
  failListing = true
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(bridge, 'invoke').mockImplementation(async (descriptor) => {
    if (descriptor.channel !== 'workspace.listDir') return null
    listings++
    if (failListing) throw new Error('Bridge disconnected')
    return { entries: [{ name: 'README.md', relativePath: 'README.md', path: '/w/README.md', isDirectory: false }] }
  })
})
afterEach(() => {
  localTransport.publishExternalState('disconnected')
  vi.restoreAllMocks()
})

describe('WorkspacePanel first listing', () => {
  it('lists the root again when the connection comes back after the first listing failed', async () => {
    render(
      <WorkspaceProvider cwd="/w">
        <PreviewProvider cwd="/w">
          <WorkspacePanel cwd="/w" isProcessing={false} />
        </PreviewProvider>
      </WorkspaceProvider>,
    )
    await waitFor(() => expect(listings).toBe(1))
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to load directory:', expect.any(Error)))
    failListing = false
    act(() => localTransport.publishExternalState('connecting'))
    act(() => localTransport.publishExternalState('connected'))
    expect(await screen.findByText('README.md')).toBeTruthy()
    expect(listings).toBe(2)
  })
})
