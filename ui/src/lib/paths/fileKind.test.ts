import { describe, expect, it } from 'vitest'
import {
  binaryExtensions,
  codeLanguageByExtension,
  getFileKind,
  imageMimeTypeOf,
  imageMimeTypes,
  isKnownRootFile,
  isPreviewableFile,
  knownRootFiles,
  looksLikeFilePath,
  specialFileNames,
} from './fileKind'

describe('getFileKind', () => {
  it.each([
    ['.env', 'code', 'dotenv'],
    ['.env.local', 'code', 'dotenv'],
    ['config/app.env', 'code', 'dotenv'],
    ['Dockerfile', 'code', 'dockerfile'],
    ['CMakeLists.txt', 'code', 'cmake'],
    ['README', 'code', 'text'],
    ['.prettierrc', 'code', 'json'],
    ['readme.md', 'markdown', 'markdown'],
    ['C:\\docs\\Guide.MDX', 'markdown', 'markdown'],
    ['fix.patch', 'diff', 'diff'],
    ['photo.PNG', 'image', 'image'],
    ['icon.svg', 'image', 'image'],
    ['src/App.tsx', 'code', 'typescriptreact'],
    ['main.rs', 'code', 'rust'],
    ['x.hxx', 'code', 'cpp'],
    ['yarn.lock', 'code', 'text'],
    ['run.ps1', 'code', 'powershell'],
    ['data.tsv', 'code', 'tsv'],
  ])('%s is %s (%s)', (path, kind, language) => {
    expect(getFileKind(path)).toEqual({ supported: true, kind, language })
  })

  it.each([
    ['Dockerfile.dev', 'unsupported_extension'],
    ['report.pdf', 'binary'],
    ['lib.SO', 'binary'],
    ['clip.webm', 'binary'],
    ['file.', 'unsupported_extension'],
    ['.hidden', 'unsupported_extension'],
    ['noext', 'unsupported_extension'],
    ['a/b/', 'unsupported_extension'],
  ])('%s is not supported: %s', (path, reason) => {
    expect(getFileKind(path)).toEqual({ supported: false, reason })
    expect(isPreviewableFile(path)).toBe(false)
  })

  it('keeps the documented table sizes', () => {
    expect(Object.keys(specialFileNames)).toHaveLength(19)
    expect(Object.keys(imageMimeTypes)).toHaveLength(9)
    expect(Object.keys(codeLanguageByExtension)).toHaveLength(65)
    expect(binaryExtensions.size).toBe(39)
    expect(knownRootFiles.size).toBe(14)
  })

  it('does not mistake object members for extensions', () => {
    expect(getFileKind('x.constructor').supported).toBe(false)
    expect(getFileKind('__proto__').supported).toBe(false)
    expect(imageMimeTypeOf('x.toString')).toBeNull()
    expect(imageMimeTypeOf('a.JPG')).toBe('image/jpeg')
  })

  it('every known root file is previewable, compared exactly', () => {
    for (const name of knownRootFiles) expect(isPreviewableFile(name)).toBe(true)
    expect(isKnownRootFile('README.md')).toBe(true)
    expect(isKnownRootFile('readme.md')).toBe(false)
  })

  it.each([
    ['/x', true],
    ['C:\\x', true],
    ['a/b', true],
    ['a\\b', true],
    ['app.ts', true],
    ['localhost', false],
  ])('looksLikeFilePath(%s) is %s', (text, expected) => {
    expect(looksLikeFilePath(text)).toBe(expected)
  })
})
