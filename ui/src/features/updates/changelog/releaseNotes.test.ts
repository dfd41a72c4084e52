import { describe, expect, it } from 'vitest'
import { APP_VERSION } from '../version'
import { buildReleaseNotes, compareReleaseVersions, parseReleaseSections, releaseNoteText, releaseVersionFromPath } from './releaseNotes'
import { releaseNotes } from './releaseNotesBundle'

const note = (version: string, zh: string[], en: string[], eol = '\r\n') =>
  [`# v${version}`, '', '## 更新内容', ...zh.map((l) => `- ${l}`), '', "## What's New", ...en.map((l) => `- ${l}`)].join(eol) + eol

describe('releaseVersionFromPath', () => {
  it.each([
    ['../../releases/v1.0.4.md', '1.0.4'],
    ['/x/releases/v1.0.4-beta.9.md', '1.0.4-beta.9'],
    ['release-v2.md', '2'],
    ['v.md', 'unknown'],
    ['/x/v1.0.4.txt', 'unknown'],
    ['/v1/notes.md', 'unknown'],
  ])('%s gives %s', (path, version) => expect(releaseVersionFromPath(path)).toBe(version))
})

describe('parseReleaseSections', () => {
  it('reads both sections with CR LF or LF line ends, without stray CR', () => {
    for (const eol of ['\r\n', '\n']) {
      expect(parseReleaseSections(note('1.0.0', ['甲', '乙'], ['A', 'B'], eol))).toEqual({
        'zh-CN': '- 甲\n- 乙'.replace(/\n/g, eol),
        'en-US': '- A\n- B'.replace(/\n/g, eol),
      })
    }
    const crlf = parseReleaseSections(note('1.0.0', ['甲'], ['A']))
    expect(crlf['en-US']).toBe('- A')
    expect(crlf['zh-CN']).toBe('- 甲')
  })

  it('ends a section at the next heading and gives empty text for a missing one', () => {
    const text = "# v1\r\n\r\n## What's New\r\n- A\r\n\r\n## Known issues\r\n- K\r\n"
    expect(parseReleaseSections(text)).toEqual({ 'zh-CN': '', 'en-US': '- A' })
    expect(parseReleaseSections('no headings')).toEqual({ 'zh-CN': '', 'en-US': '' })
    // An empty section does not take the heading below it.
    for (const eol of ['\r\n', '\n']) {
      const empty = ['# v1', '', '## 更新内容', "## What's New", '- A', ''].join(eol)
      expect(parseReleaseSections(empty)).toEqual({ 'zh-CN': '', 'en-US': '- A' })
      expect(releaseNoteText(buildReleaseNotes({ 'v1.md': empty })[0], 'zh-CN')).toBe('- A')
    }
    expect(parseReleaseSections("# v1\n\n## 更新内容\n- 甲\n\n## What's New\n# v0\n")).toEqual({ 'zh-CN': '- 甲', 'en-US': '' })
  })

  it('falls back to the English section when the Chinese one is empty, and for other languages', () => {
    const only = buildReleaseNotes({ 'v2.md': "# v2\r\n\r\n## What's New\r\n- A\r\n" })[0]
    expect(releaseNoteText(only, 'zh-CN')).toBe('- A')
    const both = buildReleaseNotes({ 'v2.md': note('2', ['甲'], ['A']) })[0]
    expect(releaseNoteText(both, 'zh-CN')).toBe('- 甲')
    expect(releaseNoteText(both, 'en-US')).toBe('- A')
    expect(releaseNoteText(both, 'fr')).toBe('- A')
  })
})

describe('compareReleaseVersions', () => {
  // A small fixture set standing in for a repository's notes.
  const fixtures = [
    '1.0.2-beta.1',
    '1.0.3',
    '1.0.2',
    '1.0.2-beta.3',
    '0.9.0',
    '1.0.4-beta.10',
    '1.0.4-beta.9',
    '1.0.4-beta.2',
    '1.0.4',
    '1.0.4-alpha.1',
    '1.0.4-beta',
  ]
  it('orders newest first, releases before their pre-releases, numeric identifiers as numbers', () => {
    const files = Object.fromEntries(fixtures.map((v) => [`../../releases/v${v}.md`, note(v, ['x'], ['x'])]))
    expect(buildReleaseNotes(files).map((n) => n.version)).toEqual([
      '1.0.4',
      '1.0.4-beta.10',
      '1.0.4-beta.9',
      '1.0.4-beta.2',
      '1.0.4-beta',
      '1.0.4-alpha.1',
      '1.0.3',
      '1.0.2',
      '1.0.2-beta.3',
      '1.0.2-beta.1',
      '0.9.0',
    ])
  })

  it.each([
    ['1.0', '1.0.0', 0],
    ['1.0.4-beta.9', '1.0.4-beta.9-x', 0],
    ['2.0.0', '10.0.0', 1],
  ])('%s against %s', (a, b, sign) => expect(Math.sign(compareReleaseVersions(a, b))).toBe(sign))
})

describe('the embedded notes', () => {
  it("hold this version's notes in both languages", () => {
    const current = releaseNotes.find((n) => n.version === APP_VERSION)
    expect(current?.content['zh-CN']).toMatch(/^- /)
    expect(current?.content['en-US']).toMatch(/^- /)
    expect(current?.content['en-US']).not.toContain('\r\n\r\n')
  })
})
