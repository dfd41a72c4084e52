import { act, renderHook } from '@testing-library/react'
import { beforeEach, describe, expect, it } from 'vitest'
import { useChannelLayout, visibleMembersKey } from './channelLayout'

beforeEach(() => localStorage.clear())

describe('stored member columns after a failure', () => {
  const stored = () => JSON.parse(localStorage.getItem(visibleMembersKey('c1')) ?? '[]')

  it('a failed column leaves the stored list, stays out of it through other changes, and comes back when reloaded', () => {
    const { result } = renderHook(() => useChannelLayout('c1'))
    act(() => result.current.showMember('a'))
    act(() => result.current.showMember('b'))
    act(() => result.current.forgetStoredMember('b'))
    expect(stored()).toEqual(['a'])
    expect(result.current.visibleMemberIds).toEqual(['a', 'b'])
    act(() => result.current.showMember('c'))
    expect(stored()).toEqual(['a', 'c'])
    act(() => result.current.rememberMember('b'))
    expect(stored()).toEqual(['a', 'b', 'c'])
    act(() => result.current.forgetStoredMember('a'))
    act(() => result.current.hideMember('a'))
    // Hidden by the user, then opened again: stored as any other column.
    act(() => result.current.showMember('a'))
    expect(stored()).toEqual(['b', 'c', 'a'])
  })
})
