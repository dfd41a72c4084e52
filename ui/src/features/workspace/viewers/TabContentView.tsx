import type { PreviewTab } from '../preview/previewState'
import { CodeViewer } from './CodeViewer'
import { DiffViewer } from './DiffViewer'
import { ImagePreview } from './ImagePreview'
import { MarkdownPreview } from './MarkdownPreview'

export function TabContentView({ tab }: { tab: PreviewTab }) {
  if (tab.needsReload) return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">Loading…</div>
  switch (tab.contentType) {
    case 'code':
      return <CodeViewer content={tab.content} language={tab.language} />
    case 'diff':
      return <DiffViewer content={tab.content} path={tab.path} />
    case 'markdown':
      return <MarkdownPreview content={tab.content} path={tab.path} />
    case 'image':
      return <ImagePreview content={tab.content} />
    default:
      return null
  }
}
