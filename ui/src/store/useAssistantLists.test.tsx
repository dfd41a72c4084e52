import { renderHook, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../lib/protocol'
import { appStore } from './appStore'
import { usePersonas, useSkills } from './useAssistantLists'

afterEach(() => vi.restoreAllMocks())

describe('usePersonas', () => {
  it('saves a bare id as a record named by it, and the answer becomes the list', async () => {
    const invoke = vi.spyOn(bridge, 'invoke').mockResolvedValue([{ id: 'p1', name: 'p1' }])
    const { result } = renderHook(() => usePersonas())
    result.current.savePersona('p1', '# hi')
    expect(invoke).toHaveBeenCalledWith(expect.objectContaining({ channel: 'personas.save' }), {
      persona: { id: 'p1', name: 'p1', avatar: '', description: '', enabledSkills: [] },
      content: '# hi',
    })
    await waitFor(() => expect(result.current.personas).toEqual([{ id: 'p1', name: 'p1' }]))
  })

  it('logs a failed refresh and keeps the list', async () => {
    appStore.actions.updatePersonas([{ id: 'kept' }])
    vi.spyOn(bridge, 'invoke').mockRejectedValue(new Error('down'))
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { result } = renderHook(() => usePersonas())
    result.current.refreshPersonas()
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to refresh personas:', expect.any(Error)))
    expect(result.current.personas).toEqual([{ id: 'kept' }])
  })
})

describe('useSkills', () => {
  it('a save waits for the answer; a failure is logged, passed on and leaves the list', async () => {
    appStore.actions.updateSkills([{ name: 'Kept', dirName: 'kept' }])
    const invoke = vi.spyOn(bridge, 'invoke').mockRejectedValueOnce(new Error('read-only folder'))
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { result } = renderHook(() => useSkills())
    await expect(result.current.saveSkill('new', 'text')).rejects.toThrow('read-only folder')
    expect(invoke).toHaveBeenCalledWith(expect.objectContaining({ channel: 'skills.save' }), { name: 'new', content: 'text' })
    expect(error).toHaveBeenCalledWith('Failed to save skill:', expect.any(Error))
    expect(result.current.skills).toEqual([{ name: 'Kept', dirName: 'kept' }])

    invoke.mockResolvedValueOnce({ name: 'kept', content: '# cached' })
    result.current.getSkillContent('kept')
    await waitFor(() => expect(result.current.skillContentMap).toEqual({ kept: '# cached' }))
  })
})
