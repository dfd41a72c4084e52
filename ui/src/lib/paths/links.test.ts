import { afterEach, describe, expect, it, vi } from 'vitest'
import { classifyLink, isLocalWebUrl, isModifierClick, resolveLinkAction, resolveLinkPath } from './links'
import { openExternalUrl } from '../openExternalUrl'

describe('classifyLink', () => {
  it.each([
    ['', 'anchor'],
    [undefined, 'anchor'],
    ['#top', 'anchor'],
    ['/etc/hosts', 'file'],
    ['C:\\x\\y.ts', 'file'],
    ['\\\\host\\share\\a.md', 'file'],
    ['src/app.ts:12', 'file'],
    ['app.ts:10:5', 'file'],
    ['app.ts#L4-L9', 'file'],
    ['mailto:a', 'external'],
    ['file:///x', 'external'],
    ['tel:+1234', 'external'],
    ['javascript:alert(1)', 'external'],
    ['HTTPS://x', 'web'],
    ['ws://localhost:1', 'web'],
    ['README.md', 'file'],
    ['docs/guide', 'file'],
  ])('%s is %s', (href, kind) => {
    expect(classifyLink(href)).toBe(kind)
  })
})

describe('isLocalWebUrl', () => {
  it.each([
    ['http://localhost:5173', true],
    ['http://127.0.0.1/x', true],
    ['http://0.0.0.0:8080', true],
    ['http://[::1]:3000', true],
    ['http://192.168.1.20:3000', false],
    ['http://localhost.example.com', false],
    ['not a url', false],
  ])('%s is local: %s', (url, expected) => {
    expect(isLocalWebUrl(url)).toBe(expected)
  })
})

describe('resolveLinkAction', () => {
  it.each([
    [{ href: '' }, { type: 'ignore' }],
    [{ href: '#x' }, { type: 'ignore' }],
    [{ href: 'mailto:a@b' }, { type: 'open_external', url: 'mailto:a@b' }],
    [
      { href: 'http://localhost:5173', enableLocalWebPreview: true },
      { type: 'open_web_preview', url: 'http://localhost:5173' },
    ],
    [{ href: 'http://localhost:5173' }, { type: 'open_external', url: 'http://localhost:5173' }],
    [
      { href: 'http://[::1]:3000', enableLocalWebPreview: true },
      { type: 'open_web_preview', url: 'http://[::1]:3000' },
    ],
    [
      { href: 'http://10.0.0.5:3000', enableLocalWebPreview: true },
      { type: 'open_external', url: 'http://10.0.0.5:3000' },
    ],
    [
      { href: 'src/a.ts:3', cwd: '/proj' },
      { type: 'open_file', path: '/proj/src/a.ts', href: 'src/a.ts:3' },
    ],
    [
      { href: 'src/a.ts', cwd: 'C:\\proj' },
      { type: 'open_file', path: 'C:\\proj\\src/a.ts', href: 'src/a.ts' },
    ],
    [
      { href: '/abs/a.ts:1:2', cwd: '/proj' },
      { type: 'open_file', path: '/abs/a.ts', href: '/abs/a.ts:1:2' },
    ],
    [{ href: 'a.ts' }, { type: 'open_file', path: 'a.ts', href: 'a.ts' }],
  ])('%j gives %j', (input, expected) => {
    expect(resolveLinkAction(input)).toEqual(expected)
  })

  it('joins a home-relative link onto the folder like any relative one', () => {
    expect(resolveLinkPath('~/x.md', '/proj')).toBe('/proj/~/x.md')
    expect(resolveLinkPath('~/x.md', null)).toBe('~/x.md')
  })

  it('a modifier click is Ctrl or Meta', () => {
    expect(isModifierClick({ ctrlKey: true })).toBe(true)
    expect(isModifierClick({ metaKey: true })).toBe(true)
    expect(isModifierClick({ shiftKey: true } as { metaKey?: boolean })).toBe(false)
  })
})

describe('openExternalUrl', () => {
  afterEach(() => vi.restoreAllMocks())

  it('outside the shell opens allowed links in a new window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    for (const url of ['https://example.com/', 'http://localhost:3000/', 'mailto:a@b.c', 'tel:+123']) {
      await openExternalUrl(url)
      expect(open).toHaveBeenLastCalledWith(url, '_blank', 'noopener,noreferrer')
    }
  })

  it('refuses every other scheme without throwing', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'vscode://x', 'ssh://h', 'not a url', '']) {
      await expect(openExternalUrl(url)).resolves.toBeUndefined()
    }
    expect(open).not.toHaveBeenCalled()
    expect(warn).toHaveBeenCalledTimes(6)
  })

  it('a failing window.open is swallowed', async () => {
    vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked')
    })
    await expect(openExternalUrl('https://x.test')).resolves.toBeUndefined()
  })
})
