import { Check, Copy } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'

export const COPIED_MARK_MS = 1500

export function CopyButton({ text, title }: { text: string; title: string }) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const copy = () => {
    navigator.clipboard?.writeText(text).then(
      () => {
        setCopied(true)
        clearTimeout(timer.current)
        timer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS)
      },
      (error) => console.error('Failed to copy:', error),
    )
  }
  return (
    <button type="button" title={title} aria-label={title} onClick={copy} className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground">
      {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
    </button>
  )
}
