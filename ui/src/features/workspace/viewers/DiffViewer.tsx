import { memo, useMemo } from 'react'
import { Virtuoso } from 'react-virtuoso'
import { mergeClassNames } from '../../../components/ui'
import { CopyButton } from './CopyButton'
import { countDiffChanges, parseDiffLines, type DiffLine } from './diffLines'

// Long diffs are drawn as a virtual list so that a 10,000-line patch opens without a long freeze.
export const VIRTUAL_DIFF_LINES = 800

const SIGN: Record<DiffLine['type'], string> = { add: '+', del: '-', hunk: '', context: ' ', header: '' }
const TINT: Record<DiffLine['type'], string> = {
  add: 'bg-green-500/10',
  del: 'bg-red-500/10',
  hunk: 'bg-muted font-medium',
  context: '',
  header: '',
}

function Row({ line }: { line: DiffLine }) {
  return (
    <div className={mergeClassNames('flex whitespace-pre', TINT[line.type])} data-diff-type={line.type}>
      <span className="w-[2.5rem] shrink-0 pr-1 text-right opacity-50">{line.oldLineNo ?? ''}</span>
      <span className="w-[2.5rem] shrink-0 pr-1 text-right opacity-50">{line.newLineNo ?? ''}</span>
      <span className="w-4 shrink-0 text-center">{SIGN[line.type]}</span>
      <span className="flex-1">{line.content}</span>
    </div>
  )
}

export const DiffViewer = memo(function DiffViewer({ content }: { content: string; path?: string }) {
  const lines = useMemo(() => parseDiffLines(content).filter((l) => l.type !== 'header'), [content])
  const counts = useMemo(() => countDiffChanges(content), [content])
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="diff-viewer">
      <div className="flex shrink-0 items-center justify-between border-b px-3 py-1 text-xs">
        <span>
          <span className="text-green-600">+{counts.insertions}</span> <span className="text-red-600">-{counts.deletions}</span>
        </span>
        <CopyButton text={content} title="Copy diff" />
      </div>
      <div className="min-h-0 flex-1 overflow-auto font-mono text-[0.8rem] leading-[1.6]">
        {lines.length > VIRTUAL_DIFF_LINES ? (
          <Virtuoso style={{ height: '100%' }} totalCount={lines.length} itemContent={(i) => <Row line={lines[i]} />} />
        ) : (
          lines.map((line, i) => <Row key={i} line={line} />)
        )}
      </div>
    </div>
  )
})
