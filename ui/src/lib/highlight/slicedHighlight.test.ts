import hljs from 'highlight.js'
import { describe, expect, it, vi } from 'vitest'
import { highlightInSlices, highlightWhole, slicesAtLines, type HastNode, type SlicedProgress } from './slicedHighlight'

// The text as runs of the same classes, e.g. "<hljs-keyword>const</> x": what the page shows, however
// the spans are cut (a string that spans two slices is closed at the end of one, reopened in the next).
function flat(nodes: HastNode[]): string {
  const runs: [string, string][] = []
  const walk = (list: HastNode[], classes: string) => {
    for (const n of list) {
      if (n.type === 'element') walk(n.children, classes ? `${classes}.${n.properties.className.join('.')}` : n.properties.className.join('.'))
      else if (runs.at(-1)?.[0] === classes) runs.at(-1)![1] += n.value
      else runs.push([classes, n.value])
    }
  }
  walk(nodes, '')
  return runs.map(([classes, text]) => (classes ? `<${classes}>${text}</>` : text)).join('')
}
const textOf = (nodes: HastNode[]): string => nodes.map((n) => (n.type === 'text' ? n.value : textOf(n.children))).join('')

function run(text: string, language: string): Promise<SlicedProgress[]> {
  const seen: SlicedProgress[] = []
  return new Promise((resolve) => {
    highlightInSlices(text, language, (progress) => {
      seen.push(progress)
      if (progress.done) resolve(seen)
    })
  })
}

describe('slicesAtLines', () => {
  it.each([
    ['', 10, []],
    ['abc', 10, ['abc']],
    ['a\nb\nc\n', 1, ['a\n', 'b\n', 'c\n']],
    ['aaaa\nbb\ncccccc', 3, ['aaaa\n', 'bb\n', 'cccccc']],
    ['aaaa\nbb\ncccccc\n', 6, ['aaaa\nbb\n', 'cccccc\n']],
  ])('%j in pieces of %i', (text, size, pieces) => {
    expect(slicesAtLines(text, size)).toEqual(pieces)
  })
})

describe('highlightInSlices', () => {
  it('gives what highlighting the whole file gives, also across a comment and a string that span slices', async () => {
    const body = Array.from({ length: 120 }, (_, i) => `export const v${i} = compute(${i}, 'x') // note ${i}`).join('\n')
    const text = `/* a comment\n${'  still the comment\n'.repeat(90)}*/\n${body}\nconst t = \`template\n${'  inside\n'.repeat(90)}\`\n${body}\n`
    const steps = await run(text, 'typescript')
    expect(steps.length).toBeGreaterThan(3)
    const last = steps.at(-1)!
    expect(last.covered).toBe(text.length)
    expect(flat(last.slices.flat())).toBe(flat(highlightWhole(text, 'typescript')))
    // Slices already delivered keep their identity, so their drawing is not redone.
    expect(steps[1]!.slices[0]).toBe(last.slices[0])
  })

  it('takes the current form of highlight.js where each slice starts at the top level of the language', async () => {
    const calls = vi.spyOn(hljs, 'highlight')
    try {
      const text = Array.from({ length: 300 }, (_, i) => `const value${i} = compute(${i}) // line ${i}`).join('\n')
      const last = (await run(text, 'typescript')).at(-1)!
      expect(last.slices.length).toBeGreaterThan(3)
      expect(flat(last.slices.flat())).toBe(flat(highlightWhole(text, 'typescript')))
      // The positional form (language first) is deprecated: it prints a notice.
      expect(calls.mock.calls.filter((args) => typeof args[1] !== 'object')).toEqual([])
    } finally {
      calls.mockRestore()
    }
  })

  it('detects a language it does not know by name, and leaves text that fits none plain', async () => {
    const python = 'def main(argv):\n    for item in argv:\n        print(f"{item}")\n    return None\n\nif __name__ == "__main__":\n    main([])\n'
    const detected = (await run(python, 'no-such-language')).at(-1)!
    expect(textOf(detected.slices.flat())).toBe(python)
    expect(flat(detected.slices.flat())).toContain('hljs-keyword>def</>')

    const none = (await run('', 'no-such-language')).at(-1)!
    expect(none).toMatchObject({ covered: 0, done: true })
  })

  it('stops reporting once cancelled', async () => {
    // A task ends by the clock: each reading here is 5 ms on, so a task has time for one slice,
    // however fast or slow the machine.
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 5))
    const reports: SlicedProgress[] = []
    const cancel = highlightInSlices('const a = 1\n'.repeat(2000), 'typescript', (p) => reports.push(p))
    const nextTask = () => new Promise((r) => setTimeout(r, 0))
    await nextTask()
    expect(reports).toHaveLength(1)
    cancel()
    // The next task was queued before these waits: it has run, and reported nothing.
    await nextTask()
    await nextTask()
    expect(reports).toHaveLength(1)
    expect(reports[0].done).toBe(false)
  })
})
