import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useEffect } from 'react'

afterEach(cleanup)

// Each case gets its own module state (the first-screen signal is page-wide).
async function fresh() {
  vi.resetModules()
  const deferred = await import('./deferred')
  const { localTransport } = await import('./transport')
  return { ...deferred, localTransport }
}

function controlledLoad() {
  const calls: { resolve: () => void; reject: (e: Error) => void }[] = []
  const mounts: string[] = []
  function Real({ text }: { text: string }) {
    useEffect(() => {
      mounts.push(text)
    }, [text])
    return <p>real {text}</p>
  }
  const load = vi.fn(
    () =>
      new Promise<typeof Real>((resolve, reject) => {
        calls.push({ resolve: () => resolve(Real), reject })
      }),
  )
  return { calls, mounts, load }
}

const plain = ({ text }: { text: string }) => <p>plain {text}</p>

describe('deferredComponent', () => {
  it('shows the fallback until the module is in, then the component, loading once', async () => {
    const { deferredComponent } = await fresh()
    const { calls, load } = controlledLoad()
    const { Component } = deferredComponent(load, { fallback: plain })
    render(
      <>
        <Component text="a" />
        <Component text="b" />
      </>,
    )
    expect(screen.getByText('plain a')).toBeTruthy()
    expect(screen.getByText('plain b')).toBeTruthy()
    await act(async () => calls[0].resolve())
    expect(screen.getByText('real a')).toBeTruthy()
    expect(screen.getByText('real b')).toBeTruthy()
    expect(screen.queryByText(/plain/)).toBeNull()
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('once preloaded, a new instance draws at once, and a drawn one is never remounted by a later render', async () => {
    const { deferredComponent } = await fresh()
    const { calls, mounts, load } = controlledLoad()
    const deferred = deferredComponent(load, { fallback: plain })
    const early = render(<deferred.Component text="early" />)
    const preload = deferred.preload()
    await act(async () => {
      calls[0].resolve()
      await preload
    })
    expect(deferred.isLoaded()).toBe(true)
    const late = render(<deferred.Component text="late" />)
    // No fallback frame: the component is there in the same commit.
    expect(screen.getByText('real late')).toBeTruthy()
    early.rerender(<deferred.Component text="early" />)
    late.rerender(<deferred.Component text="late" />)
    expect(mounts.sort()).toEqual(['early', 'late'])
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('a failed load is tried again by the next preload', async () => {
    const { deferredComponent } = await fresh()
    const { calls, load } = controlledLoad()
    const deferred = deferredComponent(load)
    const first = deferred.preload()
    calls[0].reject(new Error('fetch failed'))
    await expect(first).rejects.toThrow('fetch failed')
    expect(deferred.isLoaded()).toBe(false)
    const second = deferred.preload()
    expect(load).toHaveBeenCalledTimes(2)
    calls[1].resolve()
    await second
    expect(deferred.isLoaded()).toBe(true)
  })

  it('one that waits for the first screen asks for its module only once the page asks for its socket, or after a while', async () => {
    vi.useFakeTimers()
    try {
      const { deferredComponent, localTransport, FIRST_SCREEN_WAIT_MS } = await fresh()
      const socket = controlledLoad()
      const Waiting = deferredComponent(socket.load, { fallback: plain, afterFirstScreen: true }).Component
      render(<Waiting text="list" />)
      await act(() => vi.advanceTimersByTimeAsync(FIRST_SCREEN_WAIT_MS / 2))
      expect(socket.load).not.toHaveBeenCalled()
      expect(screen.getByText('plain list')).toBeTruthy()
      await act(async () => localTransport.publishExternalState('connecting'))
      expect(socket.load).toHaveBeenCalledTimes(1)
      await act(async () => socket.calls[0].resolve())
      expect(screen.getByText('real list')).toBeTruthy()

      const { deferredComponent: again } = await fresh()
      const timed = controlledLoad()
      const Late = again(timed.load, { afterFirstScreen: true }).Component
      render(<Late text="late" />)
      await act(() => vi.advanceTimersByTimeAsync(FIRST_SCREEN_WAIT_MS - 1))
      expect(timed.load).not.toHaveBeenCalled()
      await act(() => vi.advanceTimersByTimeAsync(1))
      expect(timed.load).toHaveBeenCalledTimes(1)
    } finally {
      vi.useRealTimers()
    }
  })
})
