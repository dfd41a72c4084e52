import { act, cleanup, render } from '@testing-library/react'
import { useRef } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useElementWidth } from './useElementWidth'

const observers: Array<{ callback: ResizeObserverCallback; disconnect: ReturnType<typeof vi.fn> }> = []

class FakeResizeObserver {
  disconnect = vi.fn()
  constructor(public callback: ResizeObserverCallback) {
    observers.push(this)
  }
  observe() {}
  unobserve() {}
}

afterEach(() => {
  cleanup()
  observers.length = 0
  vi.unstubAllGlobals()
})

function Probe({ show, onWidth }: { show: boolean; onWidth: (w: number) => void }) {
  const ref = useRef<HTMLDivElement>(null)
  onWidth(useElementWidth(ref))
  return show ? <div ref={ref} /> : null
}

describe('useElementWidth', () => {
  it('takes the client width on mount, follows resizes and disconnects on unmount', async () => {
    vi.stubGlobal('ResizeObserver', FakeResizeObserver)
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(320)
    const widths: number[] = []
    const view = render(<Probe show onWidth={(w) => widths.push(w)} />)
    await act(async () => {})
    expect(widths.at(-1)).toBe(320)
    act(() => observers[0].callback([{ contentRect: { width: 200 } } as ResizeObserverEntry], {} as ResizeObserver))
    await act(async () => {})
    expect(widths.at(-1)).toBe(200)
    view.unmount()
    expect(observers[0].disconnect).toHaveBeenCalled()
  })

  it('is 0 without an element', async () => {
    const widths: number[] = []
    render(<Probe show={false} onWidth={(w) => widths.push(w)} />)
    await act(async () => {})
    expect(widths.at(-1)).toBe(0)
  })
})
