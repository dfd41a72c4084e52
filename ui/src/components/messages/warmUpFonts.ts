import { markdownFontSamples } from '../markdown'
import { BUBBLE_TEXT } from './ChatMessageView'

// Text in a font the page has not drawn yet has the font looked up at its first layout (20-45 ms
// each in the app's engine): the fonts of the rows (the monospace family of code, the medium and
// bold weights) and those of Markdown at a message's size and at the preview's are drawn once while
// the page is idle, one per task, so that neither the first session opened nor an answer's (or a
// previewed document's) first heading, list or code block pays for it.
const FONT_SAMPLES = ['font-mono', 'font-mono font-medium', 'font-medium', 'font-semibold', 'font-bold']

function fontSamples(): HTMLElement[] {
  const rows = FONT_SAMPLES.map((name) => {
    const sample = document.createElement('span')
    sample.className = name
    sample.textContent = 'Aa0'
    return sample
  })
  const answers = markdownFontSamples().map((body) => {
    const message = document.createElement('div')
    message.className = BUBBLE_TEXT
    message.appendChild(body)
    return message
  })
  // The workspace's Markdown preview draws at the page's size.
  return [...rows, ...answers, ...markdownFontSamples()]
}

const whenIdle = (run: () => void) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2000 }) : setTimeout(run, 0))

export function warmUpFonts() {
  let samples: HTMLElement[] | null = null
  const next = () => {
    samples ??= fontSamples()
    const sample = samples.shift()
    if (!sample) return
    const box = document.createElement('div')
    box.setAttribute('aria-hidden', 'true')
    box.style.cssText = 'position:fixed;top:0;left:-10000px;width:200px;visibility:hidden;pointer-events:none'
    box.appendChild(sample)
    document.body.appendChild(box)
    void box.offsetHeight
    box.remove()
    whenIdle(next)
  }
  whenIdle(next)
}
