import { describe, expect, it } from 'vitest'
import {
  baseName,
  fileExtension,
  fileNameOf,
  isAbsolutePath,
  isWindowsAbsolutePath,
  joinPath,
  normalizePath,
  parentPathOf,
  pathCompareKey,
  pathSegments,
  relativePathWithin,
  resolvePath,
  stripLocationSuffix,
  toForwardSlashes,
  trimTrailingSeparators,
  usesBackslashes,
} from './paths'

describe('path forms', () => {
  it.each([
    ['C:\\x', true, true],
    ['c:/x', true, true],
    ['\\\\host\\share', true, true],
    ['/usr/bin', false, true],
    ['C:x', false, false],
    ['~/x', false, false],
    ['src/a.ts', false, false],
    ['\\single', false, false],
  ])('%s: windows-absolute %s, absolute %s', (path, windows, absolute) => {
    expect(isWindowsAbsolutePath(path)).toBe(windows)
    expect(isAbsolutePath(path)).toBe(absolute)
  })

  it('a set is Windows-style when any member shows a Windows trait', () => {
    expect(usesBackslashes('/a', 'b/c')).toBe(false)
    expect(usesBackslashes('/a', 'b\\c')).toBe(true)
    expect(usesBackslashes('src/a.ts', 'C:/proj')).toBe(true)
  })

  it.each([
    ['a/b/', 'a/b', 'a/b', 'a/b'],
    ['C:\\Proj\\', 'C:\\Proj', 'C:/Proj', 'c:/proj'],
    ['/', '/', '/', '/'],
    ['\\\\', '\\\\', '//', '//'],
    ['/Proj/X', '/Proj/X', '/Proj/X', '/Proj/X'],
  ])('%s: trimmed %s, forward %s, key %s', (path, trimmed, forward, key) => {
    expect(trimTrailingSeparators(path)).toBe(trimmed)
    expect(toForwardSlashes(path)).toBe(forward)
    expect(pathCompareKey(path)).toBe(key)
  })
})

describe('names', () => {
  it.each([
    ['src/app.ts', 'app.ts', 'ts'],
    ['C:\\x\\Photo.PNG', 'Photo.PNG', 'png'],
    ['a/b/', 'a/b/', ''],
    ['file.', 'file.', ''],
    ['.hidden', '.hidden', ''],
    ['archive.tar.gz', 'archive.tar.gz', 'gz'],
    ['dir.d/Makefile', 'Makefile', ''],
  ])('%s: name %s, extension %s', (path, name, ext) => {
    expect(fileNameOf(path)).toBe(name)
    expect(fileExtension(path)).toBe(ext)
  })

  it.each([
    ['a/b/', undefined, 'b'],
    ['', 'file', 'file'],
    ['C:\\x\\y\\', undefined, 'y'],
    ['/', 'root', 'root'],
  ])('baseName(%s, %s) is %s', (path, fallback, expected) => {
    expect(baseName(path, fallback)).toBe(expected)
  })

  it('splits segments without the leading root', () => {
    expect(pathSegments('/a//b/')).toEqual(['a', 'b'])
    expect(pathSegments('C:\\a\\b')).toEqual(['C:', 'a', 'b'])
    expect(pathSegments('')).toEqual([])
  })
})

describe('path arithmetic', () => {
  it.each([
    ['C:\\proj', 'src/a.ts', 'C:\\proj\\src/a.ts'],
    ['/proj/', '/src/a.ts', '/proj/src/a.ts'],
    ['/proj', 'a.ts', '/proj/a.ts'],
    ['', 'a.ts', 'a.ts'],
    ['/proj', '', '/proj'],
    ['/', 'etc/hosts', '/etc/hosts'],
    ['\\\\host\\share\\', 'x', '\\\\host\\share\\x'],
  ])('joinPath(%s, %s) is %s', (base, rel, expected) => {
    expect(joinPath(base, rel)).toBe(expected)
  })

  it.each([
    ['/a/../../b', '/b'],
    ['a/../../b', '../b'],
    ['C:/x/./y', 'C:\\x\\y'],
    ['', '.'],
    ['./', '.'],
    ['/a//b/', '/a/b'],
    ['\\\\host\\share\\..\\x', '\\\\host\\x'],
    ['C:\\', 'C:\\'],
    ['~/a/../b', '~/b'],
    ['a\\b/../c', 'a\\c'],
  ])('normalizePath(%s) is %s', (path, expected) => {
    expect(normalizePath(path)).toBe(expected)
  })

  it.each([
    ['/proj', '', '/proj'],
    ['/proj', 'src/../a.ts', '/proj/a.ts'],
    ['/proj', '/etc/x', '/etc/x'],
    ['/proj', '~/x/./y', '~/x/y'],
    ['C:\\proj', 'src/a.ts', 'C:\\proj\\src\\a.ts'],
  ])('resolvePath(%s, %s) is %s', (base, path, expected) => {
    expect(resolvePath(base, path)).toBe(expected)
  })

  it.each([
    ['', ''],
    ['/a', '/'],
    ['/', '/'],
    ['C:\\a', 'C:\\'],
    ['C:\\', 'C:\\'],
    ['a', '.'],
    ['/a/b/', '/a'],
    ['C:\\a\\b', 'C:\\a'],
    ['src/a.ts', 'src'],
  ])('parentPathOf(%s) is %s', (path, expected) => {
    expect(parentPathOf(path)).toBe(expected)
  })

  it.each([
    ['C:\\Proj\\src\\a.ts', 'c:\\proj', 'src\\a.ts'],
    ['/proj', '/proj', ''],
    ['/proj/', '/proj', ''],
    ['/proj2/x', '/proj', null],
    ['/Proj/x', '/proj', null],
    ['/proj/src/a.ts', '/proj/', 'src/a.ts'],
    ['/etc/x', '/', 'etc/x'],
    ['', '/proj', null],
    ['/proj/a', '', null],
  ])('relativePathWithin(%s, %s) is %s', (path, dir, expected) => {
    expect(relativePathWithin(path, dir)).toBe(expected)
  })

  it.each([
    ['src/a.ts:12', 'src/a.ts'],
    ['a.ts:10:5', 'a.ts'],
    ['a.ts#L3', 'a.ts'],
    ['a.ts#l3-l9', 'a.ts'],
    ['a.ts#L3-9', 'a.ts'],
    ['a.ts:x', 'a.ts:x'],
    ['http://localhost:5173', 'http://localhost'],
  ])('stripLocationSuffix(%s) is %s', (text, expected) => {
    expect(stripLocationSuffix(text)).toBe(expected)
  })
})
