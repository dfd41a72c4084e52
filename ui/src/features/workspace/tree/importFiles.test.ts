import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bridge } from '../../../lib/protocol'
import { MAX_IMPORT_FILE_BYTES, MAX_IMPORT_REQUEST_BYTES, importDroppedFiles, overwriteFiles, type DroppedFile } from './importFiles'

const MiB = 1024 * 1024
// A file of `size` bytes whose Base64 the test does not need to hold: reads give a short stand-in.
const file = (name: string, size: number, fails = false): DroppedFile & { reads: number[] } => {
  const reads: number[] = []
  return {
    name,
    reads,
    read: async (maxBytes) => {
      reads.push(maxBytes)
      if (fails) throw 'not a regular file: /x/' + name
      return size > maxBytes ? { size } : { size, data: `data-of-${name}` }
    },
  }
}
let existing: string[]
const requests = () => vi.mocked(bridge.invoke).mock.calls.map(([, p]) => p as { files: { name: string }[]; overwrite: boolean; targetDir: string })

beforeEach(() => {
  existing = []
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(bridge, 'invoke').mockImplementation(async (_d, params) => ({
    conflicts: (params as { files: { name: string }[] }).files.map((f) => f.name).filter((n) => existing.includes(n)),
  }))
})
afterEach(() => vi.restoreAllMocks())

describe('importDroppedFiles', () => {
  it('sends requests of at most 32 MiB of file data, in drop order', async () => {
    const cases: { sizes: number[]; batches: string[][] }[] = [
      { sizes: [9, 9, 9, 9], batches: [['f0', 'f1', 'f2'], ['f3']] },
      { sizes: [10, 10, 10, 2], batches: [['f0', 'f1', 'f2', 'f3']] },
      { sizes: [10, 10, 10, 2.5], batches: [['f0', 'f1', 'f2'], ['f3']] },
      { sizes: [1], batches: [['f0']] },
    ]
    for (const c of cases) {
      vi.mocked(bridge.invoke).mockClear()
      await importDroppedFiles(
        '/w',
        c.sizes.map((mb, i) => file(`f${i}`, mb * MiB)),
      )
      expect(requests().map((r) => r.files.map((f) => f.name))).toEqual(c.batches)
      for (const r of requests()) expect(r).toMatchObject({ targetDir: '/w', overwrite: false })
    }
    expect(MAX_IMPORT_REQUEST_BYTES).toBe(32 * MiB)
  })

  it('skips files over 10 MiB, unreadable ones and names that are no plain file name, and imports the rest', async () => {
    const big = file('huge.bin', MAX_IMPORT_FILE_BYTES + 1)
    const files = [file('a.txt', 5), big, file('folder', 0, true), file('..', 3), file('b.txt', MAX_IMPORT_FILE_BYTES)]
    await importDroppedFiles('/w', files)
    expect(requests().map((r) => r.files.map((f) => f.name))).toEqual([['a.txt', 'b.txt']])
    expect(big.reads).toEqual([MAX_IMPORT_FILE_BYTES])
    expect(console.warn).toHaveBeenCalledWith('Skipping huge.bin: exceeds 10 MB limit')
    expect(console.warn).toHaveBeenCalledWith('Skipping folder:', 'not a regular file: /x/folder')
    expect(console.warn).toHaveBeenCalledWith('Skipping ..: not a plain file name')
  })

  it('gives the files whose names exist, with their data, across batches; nothing sent when none remains', async () => {
    existing = ['f1', 'f3']
    const conflicts = await importDroppedFiles(
      '/w',
      [9, 9, 9, 9].map((mb, i) => file(`f${i}`, mb * MiB)),
    )
    expect(conflicts).toEqual([
      { name: 'f1', data: 'data-of-f1' },
      { name: 'f3', data: 'data-of-f3' },
    ])
    vi.mocked(bridge.invoke).mockClear()
    expect(await importDroppedFiles('/w', [file('huge', 11 * MiB)])).toEqual([])
    expect(requests()).toEqual([])
  })
})

describe('overwriteFiles', () => {
  it('sends only the given files with overwrite set, in bounded requests', async () => {
    const data = (mb: number) => 'A'.repeat((mb * MiB * 4) / 3)
    await overwriteFiles('/w/src', [
      { name: 'a', data: data(9) },
      { name: 'b', data: data(9) },
      { name: 'c', data: data(9) },
      { name: 'd', data: data(9) },
    ])
    expect(requests().map((r) => [r.targetDir, r.overwrite, r.files.map((f) => f.name)])).toEqual([
      ['/w/src', true, ['a', 'b', 'c']],
      ['/w/src', true, ['d']],
    ])
  })
})
