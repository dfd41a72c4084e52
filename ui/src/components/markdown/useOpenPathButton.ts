import { useCallback, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { useOpenPathFromText, type PathOpenMode } from './pathOpening'

// Props that make a code element act as a button opening its path; busy while an open runs.
export function useOpenPathButton(path: string, mode: PathOpenMode) {
  const { t } = useTranslation()
  const openPathFromText = useOpenPathFromText()
  const [busy, setBusy] = useState(false)
  const running = useRef(false)
  const open = useCallback(() => {
    if (running.current) return
    running.current = true
    setBusy(true)
    void openPathFromText(path, mode)
      .catch((error: unknown) => console.error('Failed to open path:', error))
      .finally(() => {
        running.current = false
        setBusy(false)
      })
  }, [openPathFromText, path, mode])
  const label = t('workspace.preview.openInlineCodePath', { path })
  return {
    role: 'button',
    tabIndex: 0,
    title: label,
    'aria-label': label,
    'aria-busy': busy || undefined,
    onClick: (event: MouseEvent) => {
      event.preventDefault()
      open()
    },
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key !== 'Enter' && event.key !== ' ') return
      event.preventDefault()
      open()
    },
  }
}
