// Workspace files, their snapshots, and terminals.
import * as v from 'valibot'
import { any, nullNum, optList, optText, payload, record } from './shape'

const terminalEntry = record({ terminalId: v.string(), cwd: optText(), title: optText() })

export const workspaceEvents = {
  'workspace.onFileChange': payload({ cwd: optText(), path: optText(), type: optText() }),
  'snapshot.onSnapshot': payload({ cwd: optText(), filePath: optText(), snapshot: any() }),
  'terminal.onOutput': payload({ terminalId: optText(), data: optText() }),
  'terminal.onExit': payload({ terminalId: optText(), exitCode: nullNum() }),
  // A list that is not a list says nothing about what runs: it is left out, not emptied.
  'terminal.onList': payload({ terminals: optList(terminalEntry) }),
}
