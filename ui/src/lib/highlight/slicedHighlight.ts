// Highlighting a whole file at once holds the page for a long task (a 15,000-character file takes
// highlight.js 100-400 ms). Here the text is highlighted a slice of lines at a time, each slice in
// its own task, carrying highlight.js's open mode (a comment or string still open at the end of a
// slice) into the next, so the result is the same as highlighting it whole.
// The core only: a user registers the languages it needs (`import 'highlight.js'` registers all).
import hljs from 'highlight.js/lib/core'

export interface HastText {
  type: 'text'
  value: string
}
export interface HastElement {
  type: 'element'
  tagName: 'span'
  properties: { className: string[] }
  children: HastNode[]
}
export type HastNode = HastText | HastElement

const CLASS_PREFIX = 'hljs-'
export const SLICE_CHARS = 1500
// Language detection tries every language on the start of the file.
const DETECT_SAMPLE_CHARS = 2000

// The token tree in the shape react-syntax-highlighter draws (hast), built as highlight.js emits.
class HastEmitter {
  rootNode: { children: HastNode[] } = { children: [] }
  private stack: { children: HastNode[] }[] = [this.rootNode]
  private top() {
    return this.stack[this.stack.length - 1]!
  }
  addText(value: string) {
    if (!value) return
    const children = this.top().children
    const tail = children[children.length - 1]
    if (tail?.type === 'text') tail.value += value
    else children.push({ type: 'text', value })
  }
  addKeyword(value: string, kind: string) {
    this.openNode(kind)
    this.addText(value)
    this.closeNode()
  }
  addSublanguage(other: HastEmitter, name: string) {
    const inner = other.rootNode.children
    this.top().children.push(...(name ? [{ type: 'element', tagName: 'span', properties: { className: [name] }, children: inner } as HastElement] : inner))
  }
  openNode(kind: string) {
    const node: HastElement = { type: 'element', tagName: 'span', properties: { className: [CLASS_PREFIX + kind] }, children: [] }
    this.top().children.push(node)
    this.stack.push(node)
  }
  closeNode() {
    if (this.stack.length > 1) this.stack.pop()
  }
  closeAllNodes() {}
  finalize() {}
  toHTML() {
    return ''
  }
}

type Mode = Parameters<typeof hljs.highlight>[3]

function highlightPiece(text: string, language: string, continuation?: Mode) {
  // The emitter is a global setting; other users of highlight.js set their own before each call.
  hljs.configure({ __emitter: HastEmitter, classPrefix: CLASS_PREFIX } as Parameters<typeof hljs.configure>[0])
  // A slice that starts at the top level of the language (the usual case: highlight.js returns the
  // language itself as the open mode) goes through the options form. Only the old positional form,
  // deprecated since 10.7 (and gone in 11), continues an open mode: a comment or string that spans
  // two slices.
  const open = continuation !== undefined && continuation !== (hljs.getLanguage(language) as unknown)
  const result = open ? hljs.highlight(language, text, true, continuation) : hljs.highlight(text, { language, ignoreIllegals: true })
  return { nodes: (result.emitter as unknown as HastEmitter).rootNode.children, top: result.top as Mode, relevance: result.relevance }
}

/** Whether highlight.js knows the language (by name or alias). */
export function knownLanguage(language: string): boolean {
  return !!hljs.getLanguage(language)
}

/** The text cut into pieces of about `size` characters that end at line ends. */
export function slicesAtLines(text: string, size = SLICE_CHARS): string[] {
  const slices: string[] = []
  for (let start = 0; start < text.length;) {
    const newline = text.indexOf('\n', start + size - 1)
    const end = newline < 0 ? text.length : newline + 1
    slices.push(text.slice(start, end))
    start = end
  }
  return slices
}

/** The whole text in one call: what the sliced form must equal (and the benchmark's baseline). */
export function highlightWhole(text: string, language: string): HastNode[] {
  return highlightPiece(text, language).nodes
}

export interface SlicedProgress {
  // Highlighted slices so far, in order; each keeps its identity once delivered.
  slices: HastNode[][]
  // Characters of the text they cover.
  covered: number
  done: boolean
}

// Every highlight in progress shares the same tasks: a task goes from one text to the next, a
// step each (a slice, or a try of one language), until it has run TASK_MS. Many small blocks then
// take a few tasks rather than one each, and the page draws their colours in as few updates.
const TASK_MS = 8

interface Job {
  // One step; true once the job has ended.
  step(): boolean
  live: boolean
}
const jobs: Job[] = []
let scheduled = false

function runJobs() {
  scheduled = false
  const start = performance.now()
  let at = 0
  while (jobs.length && performance.now() - start < TASK_MS) {
    if (at >= jobs.length) at = 0
    const job = jobs[at]
    if (!job.live || job.step()) jobs.splice(at, 1)
    else at++
  }
  if (jobs.length && !scheduled) {
    scheduled = true
    setTimeout(runJobs, 0)
  }
}

function addJob(job: Job) {
  jobs.push(job)
  if (!scheduled) {
    scheduled = true
    setTimeout(runJobs, 0)
  }
}

/**
 * Highlights `text` slice by slice, in tasks shared with the other highlights, reporting after
 * every slice. A language highlight.js does not know is detected from the start of the file first
 * (plain text when nothing fits). Returns the cancel function.
 */
export function highlightInSlices(text: string, language: string, report: (progress: SlicedProgress) => void): () => void {
  const sample = text.slice(0, DETECT_SAMPLE_CHARS)
  const candidates = knownLanguage(language) ? [] : hljs.listLanguages()
  let best: { language: string; relevance: number } | null = null
  let name: string | null = candidates.length ? null : language
  const pieces = candidates.length ? [] : slicesAtLines(text)
  const slices: HastNode[][] = []
  let covered = 0
  let mode: Mode | undefined
  const job: Job = {
    live: true,
    step() {
      try {
        if (name === null) {
          const candidate = candidates.shift()
          if (candidate !== undefined) {
            const { relevance } = highlightPiece(sample, candidate)
            if (relevance > (best?.relevance ?? 0)) best = { language: candidate, relevance }
            return false
          }
          if (!best) {
            report({ slices: [], covered: 0, done: true })
            return true
          }
          name = best.language
          pieces.push(...slicesAtLines(text))
        }
        const piece = pieces.shift()
        if (piece === undefined) {
          report({ slices, covered, done: true })
          return true
        }
        const result = highlightPiece(piece, name, mode)
        mode = result.top
        slices.push(result.nodes)
        covered += piece.length
        const done = covered >= text.length
        report({ slices: [...slices], covered, done })
        return done
      } catch (error) {
        console.error('Failed to highlight:', error)
        report({ slices: [], covered: 0, done: true })
        return true
      }
    },
  }
  addJob(job)
  return () => {
    job.live = false
  }
}
