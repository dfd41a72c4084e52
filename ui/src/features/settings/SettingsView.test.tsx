import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { Settings } from 'lucide-react'
import { MemoryRouter } from 'react-router'
import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { SETTINGS_TABS } from '../../store/settingsTabs'
import { SettingsView, type SettingsTabRegistry } from './SettingsView'

afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

function Broken(): never {
  throw new Error('voice tab broke')
}

const tabs = Object.fromEntries(
  SETTINGS_TABS.map((id) => [id, { icon: Settings, component: id === 'voice' ? Broken : () => <p>{`${id} tab`}</p> }]),
) as unknown as SettingsTabRegistry

describe('SettingsView', () => {
  it('a tab that fails shows its notice in the body; the other tabs still open', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(
      <MemoryRouter initialEntries={['/settings?tab=voice']}>
        <SettingsView tabs={tabs} />
      </MemoryRouter>,
    )
    expect(document.querySelector('[data-region-failed="settings-voice"]')?.textContent).toContain('voice tab broke')
    fireEvent.click(document.querySelector('[data-tab="general"]')!)
    expect(screen.getByText('general tab')).toBeTruthy()
    expect(document.querySelector('[data-region-failed]')).toBeNull()
  })
})
