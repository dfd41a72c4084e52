import type { ContentBlock, ToolUseBlock } from '../../store'

export type ContentRun = { kind: 'tool_group'; blocks: ToolUseBlock[] } | { kind: 'single'; block: ContentBlock }

// Consecutive tool calls fold into one group; every other block stands alone.
export function groupToolRuns(content: readonly ContentBlock[]): ContentRun[] {
  const runs: ContentRun[] = []
  let group: ToolUseBlock[] | null = null
  for (const block of content) {
    if (block && block.type === 'tool_use') {
      if (!group) {
        group = []
        runs.push({ kind: 'tool_group', blocks: group })
      }
      group.push(block)
    } else {
      group = null
      runs.push({ kind: 'single', block })
    }
  }
  return runs
}
