import { useCallback } from 'react'
import { decodedPath } from '../../../components/markdown'
import { isModifierClick, resolveLinkAction } from '../../../lib/paths'
import { openExternalUrl } from '../../../lib/openExternalUrl'
import { useOptionalOpenWebPreview } from '../preview/PreviewProvider'
import { useOpenFilePath } from './usePathOpener'

/** Follows a link of rendered text: files open in the preview, local web pages in the web preview. */
export function useLinkOpener(cwd: string | null) {
  const openWebPreview = useOptionalOpenWebPreview()
  const openFilePath = useOpenFilePath()
  return useCallback(
    (href: string | undefined, event: { preventDefault(): void; metaKey?: boolean; ctrlKey?: boolean }) => {
      event.preventDefault()
      const action = resolveLinkAction({ href, cwd, enableLocalWebPreview: true })
      switch (action.type) {
        case 'ignore':
          return
        case 'open_external':
          void openExternalUrl(action.url)
          return
        case 'open_web_preview':
          if (openWebPreview && !isModifierClick(event)) openWebPreview(action.url)
          else void openExternalUrl(action.url)
          return
        case 'open_file':
          // A rendered link's target is percent-encoded (spaces, non-ASCII letters); the file is not.
          void openFilePath(decodedPath(action.path))
      }
    },
    [cwd, openWebPreview, openFilePath],
  )
}
