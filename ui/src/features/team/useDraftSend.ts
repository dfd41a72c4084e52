import { useCallback, useLayoutEffect, useRef } from 'react'
import type { Attachment } from '../../store'

type SetAttachments = (update: (list: Attachment[]) => Attachment[]) => void

// The composer's submit: the composer clears its draft as it hands it over; when the send fails the
// text and the attachments come back, unless the user has typed something new meanwhile.
export function useDraftSend(
  input: string,
  setInput: (text: string) => void,
  attachments: Attachment[],
  setAttachments: SetAttachments,
  send: (text: string, attachments: Attachment[]) => Promise<void>,
  logTag: string,
) {
  const latest = useRef({ input, attachments })
  useLayoutEffect(() => {
    latest.current = { input, attachments }
  }, [input, attachments])
  return useCallback(
    (text: string, files: Attachment[]) => {
      if (!text.trim() && files.length === 0) return
      // The composer empties the draft right after this call.
      latest.current = { input: '', attachments: [] }
      send(text, files).catch((error: unknown) => {
        console.error(logTag, error)
        if (latest.current.input === '' && latest.current.attachments.length === 0) {
          setInput(text)
          setAttachments(() => files)
        }
      })
    },
    [setInput, setAttachments, send, logTag],
  )
}
