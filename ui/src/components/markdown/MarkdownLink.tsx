import type { AnchorHTMLAttributes, MouseEvent } from 'react'
import { isModifierClick, resolveLinkAction } from '../../lib/paths'
import { openExternalUrl } from '../../lib/openExternalUrl'
import { useCurrentWorkspaceDir, useOpenFilePath, useOptionalOpenWebPreview } from './pathOpening'
import { decodedPath } from './decodedPath'
import { useMarkdownSettings } from './markdownContext'

export function MarkdownLink({ href, children, node: _node, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { node?: unknown }) {
  const { baseDir } = useMarkdownSettings()
  const cwd = useCurrentWorkspaceDir()
  const openFilePath = useOpenFilePath()
  const openWebPreview = useOptionalOpenWebPreview()

  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault()
    const action = resolveLinkAction({ href: href ?? '', cwd: baseDir ?? cwd, enableLocalWebPreview: true })
    switch (action.type) {
      case 'open_web_preview':
        if (!isModifierClick(event) && openWebPreview) openWebPreview(action.url)
        else void openExternalUrl(action.url)
        return
      case 'open_external':
        void openExternalUrl(action.url)
        return
      case 'open_file':
        void openFilePath(decodedPath(action.path))
        return
      default:
        return
    }
  }

  return (
    <a {...rest} href={href} onClick={onClick} rel="noreferrer" className="text-primary hover:underline">
      {children}
    </a>
  )
}
