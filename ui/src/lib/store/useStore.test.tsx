import { act, cleanup, render, renderHook } from '@testing-library/react'
import { useSyncExternalStore } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createStore } from './createStore'
import { shallowEqual, useStore } from './useStore'

afterEach(cleanup)

describe('useStore', () => {
  it('reads the whole state, or the selected part, and renders again when it changes', () => {
    const store = createStore({ a: 1, b: 'x' })
    const whole = renderHook(() => useStore(store))
    const part = renderHook(() => useStore(store, (s) => s.a))
    act(() => store.setState({ a: 2 }))
    expect(whole.result.current).toEqual({ a: 2, b: 'x' })
    expect(part.result.current).toBe(2)
  })

  it('does not render for a change outside the selected part', () => {
    const store = createStore({ a: 1, b: 'x' })
    let renders = 0
    const selectA = (s: { a: number }) => s.a
    renderHook(() => {
      renders += 1
      return useStore(store, selectA)
    })
    const before = renders
    act(() => store.setState({ b: 'y' }))
    expect(renders).toBe(before)
  })

  it('takes a selector that builds a new object each call without rendering in a loop', () => {
    const store = createStore({ a: 1, b: 'x' })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    let renders = 0
    const { result } = renderHook(() => {
      renders += 1
      return useStore(store, (s) => ({ a: s.a }))
    })
    expect(result.current).toEqual({ a: 1 })
    act(() => store.setState({ a: 2 }))
    expect(result.current).toEqual({ a: 2 })
    expect(renders).toBeLessThan(10)
    expect(error).not.toHaveBeenCalled()
    error.mockRestore()
  })

  it('the same selector read directly through useSyncExternalStore does loop', () => {
    const store = createStore({ a: 1 })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    function Direct() {
      const value = useSyncExternalStore(store.subscribe, () => ({ a: store.getState().a }))
      return <span>{value.a}</span>
    }
    expect(() => render(<Direct />)).toThrow(/Maximum update depth/)
    error.mockRestore()
  })

  it('with isEqual keeps the last value while a new one equals it', () => {
    const store = createStore({ a: 1, b: 'x' })
    let renders = 0
    const { result } = renderHook(() => {
      renders += 1
      return useStore(store, (s) => ({ a: s.a }), shallowEqual)
    })
    const first = result.current
    const before = renders
    act(() => store.setState({ b: 'y' }))
    expect(result.current).toBe(first)
    expect(renders).toBe(before)
    act(() => store.setState({ a: 3 }))
    expect(result.current).toEqual({ a: 3 })
  })

  it('follows a selector that changes with the props', () => {
    const store = createStore({ a: 1, b: 2 })
    const { result, rerender } = renderHook(({ key }: { key: 'a' | 'b' }) => useStore(store, (s) => s[key]), {
      initialProps: { key: 'a' as 'a' | 'b' },
    })
    expect(result.current).toBe(1)
    rerender({ key: 'b' })
    expect(result.current).toBe(2)
  })
})

describe('shallowEqual', () => {
  it.each([
    [{ a: 1 }, { a: 1 }, true],
    [{ a: 1 }, { a: 2 }, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: 1, b: undefined }, { a: 1, c: undefined }, false],
    [[1, 2], [1, 2], true],
    [1, 1, true],
    [null, {}, false],
  ])('%j and %j: %s', (a, b, expected) => {
    expect(shallowEqual(a as unknown, b as unknown)).toBe(expected)
  })
})
