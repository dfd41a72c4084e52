import { cleanup, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { i18n } from '../../lib/i18n'
import { normalizeKeyInput } from './keyInput'
import { PasswordInput } from './PasswordInput'

afterEach(async () => {
  cleanup()
  await i18n.changeLanguage('en-US')
})

describe('normalizeKeyInput', () => {
  it.each([
    ['ｓｋ－ＡＢＣ１２３', 'sk-ABC123'],
    ['sk-abc\n', 'sk-abc'],
    ['sk a\tb\r\nc', 'skabc'],
    ['sk\u00a0a\u3000b\u202fc\u2009d', 'skabcd'],
    ['\ufeffsk\u200babc\u200c\u200d', 'skabc'],
    ['\u2028sk\u2029\u1680\u205f\v\f', 'sk'],
    ['Sk_Mixed.Case/+=', 'Sk_Mixed.Case/+='],
    ['', ''],
  ])('%j gives %j', (input, output) => {
    expect(normalizeKeyInput(input)).toBe(output)
  })
})

function Owner({ onValue }: { onValue: (value: string) => void }) {
  const [value, setValue] = useState('')
  return (
    <PasswordInput
      aria-label="key"
      value={value}
      onChange={(e) => {
        onValue(e.target.value)
        setValue(e.target.value)
      }}
    />
  )
}

describe('PasswordInput', () => {
  it('hands its owner cleaned text and shows it at once', async () => {
    const onValue = vi.fn()
    render(<Owner onValue={onValue} />)
    const field = screen.getByLabelText('key') as HTMLInputElement
    field.focus()
    await userEvent.paste('\ufeffｓｋ－1 2\u200b3\n')
    expect(onValue).toHaveBeenLastCalledWith('sk-123')
    expect(field.value).toBe('sk-123')
    await userEvent.type(field, '4')
    expect(field.value).toBe('sk-1234')
    expect(onValue.mock.calls.every(([v]) => v === normalizeKeyInput(v))).toBe(true)
  })

  it.each([
    ['en-US', 'Show', 'Hide'],
    ['zh-CN', '显示', '隐藏'],
  ])('is masked until shown, with %s names', async (language, show, hide) => {
    await i18n.changeLanguage(language)
    render(<PasswordInput aria-label="key" defaultValue="secret" />)
    const field = screen.getByLabelText('key')
    expect(field.getAttribute('type')).toBe('password')
    expect(field.getAttribute('autocomplete')).toBe('off')
    const button = screen.getByRole('button', { name: show })
    expect(button.tabIndex).toBe(-1)
    await userEvent.click(button)
    expect(field.getAttribute('type')).toBe('text')
    await userEvent.click(screen.getByRole('button', { name: hide }))
    expect(field.getAttribute('type')).toBe('password')
  })

  it('disables its button with the field', () => {
    render(<PasswordInput aria-label="key" disabled />)
    expect((screen.getByRole('button', { name: 'Show' }) as HTMLButtonElement).disabled).toBe(true)
  })
})
