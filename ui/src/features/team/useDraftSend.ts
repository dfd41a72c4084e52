import { useCallback, useLayoutEffect, useRef } from 'react'
import type { Attachment } from '../../store'

// Sends a draft that the composer has already cleared; when the send fails the text and the
// attachments come back, unless the user has typed something new meanwhile.
export function useDraftSend(
  input: string,
  setInput: (text: string) => void,
  attachments: Attachment[],
  setAttachments: (list: Attachment[]) => void,
  send: (text: string, attachments: Attachment[]) => Promise<void>,
  logTag: string,
) {
  const latest = useRef({ input, attachments })
  useLayoutEffect(() => {
    latest.current = { input, attachments }
  }, [input, attachments])
  return useCallback(() => {
    const text = latest.current.input
    const files = latest.current.attachments
    if (!text.trim() && files.length === 0) return
    setInput('')
    setAttachments([])
    latest.current = { input: '', attachments: [] }
    send(text, files).catch((error: unknown) => {
      console.error(logTag, error)
      if (latest.current.input === '' && latest.current.attachments.length === 0) {
        setInput(text)
        setAttachments(files)
      }
    })
  }, [setInput, setAttachments, send, logTag])
}
