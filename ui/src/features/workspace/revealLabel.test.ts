import { describe, expect, it } from 'vitest'
import { i18n } from '../../lib/i18n'
import { revealLabelKey } from './revealLabel'

describe('reveal entry', () => {
  it.each([
    [true, false, 'Reveal in Finder'],
    [false, true, 'Reveal in File Manager'],
    [false, false, 'Reveal in File Explorer'],
  ])('mac %s, linux %s: %s', (isMac, isLinux, text) => expect(i18n.t(revealLabelKey(isMac, isLinux), { lng: 'en-US' })).toBe(text))
})
