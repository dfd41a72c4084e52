import { Markdown } from '../markdown'
import type { PermissionContentPart } from './permissionModel'

export function PermissionContentView({ parts }: { parts: readonly PermissionContentPart[] }) {
  if (parts.length === 0) return null
  return (
    <div className="max-h-48 space-below-2 overflow-auto rounded bg-muted p-2">
      {parts.map((part, i) => {
        if (part.type === 'text') {
          return (
            <div key={i} className="text-xs">
              <Markdown>{part.text}</Markdown>
            </div>
          )
        }
        if (part.type === 'diff') {
          return (
            <div key={i}>
              {part.path ? <div className="font-mono text-xs text-muted-foreground">{part.path}</div> : null}
              <pre className="whitespace-pre-wrap break-words font-mono text-xs">{part.new}</pre>
            </div>
          )
        }
        return (
          <pre key={i} className="whitespace-pre-wrap break-words font-mono text-xs">
            {part.text}
          </pre>
        )
      })}
    </div>
  )
}
