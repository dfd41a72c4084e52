// Workspace files, their snapshots, and terminals.
import * as v from 'valibot'
import { any, bool, list, nullNum, num, opt, optBool, optList, optText, payload, record, text } from './shape'

const terminalEntry = record({ terminalId: v.string(), cwd: optText(), title: optText() })

export const workspaceEvents = {
  'workspace.onFileChange': payload({ cwd: optText(), path: optText(), type: optText() }),
  'snapshot.onSnapshot': payload({ cwd: optText(), filePath: optText(), snapshot: any() }),
  'terminal.onOutput': payload({ terminalId: optText(), data: optText() }),
  'terminal.onExit': payload({ terminalId: optText(), exitCode: nullNum() }),
  // A list that is not a list says nothing about what runs: it is left out, not emptied.
  'terminal.onList': payload({ terminals: optList(terminalEntry) }),
}

const finite = v.pipe(v.number(), v.finite())
const entry = record({ name: v.string(), relativePath: v.string(), path: v.string(), isDirectory: bool() })
// A read without its content stays one: the pages take that for a failed read.
const where = { resolvedPath: optText(), relativePath: optText() }

export const workspaceResults = {
  // A terminal without its id or folder is no terminal: the pages take it for a failed start.
  'terminal.create': opt(record({ terminalId: v.string(), cwd: v.string(), title: optText() })),
  'workspace.listDir': payload({ entries: list(entry), truncated: optBool() }),
  'workspace.readFile': payload({ content: optText(), language: optText(), ...where }),
  'workspace.readImageBase64': payload({ dataUri: optText(), ...where }),
  // The time is only compared with the one before; whatever the backend uses for it is kept.
  'workspace.statFile': payload({ mtime: any() }),
  'workspace.searchFilesByBasename': payload({
    status: text(),
    matches: list(record({ absolutePath: v.string(), name: v.string(), relativePath: optText() })),
    truncated: optBool(),
  }),
  'workspace.importFiles': payload({ conflicts: list(v.string()) }),
  'snapshot.getConfig': payload({ enabled: optBool() }),
  // A snapshot without its times cannot be placed on the timeline: it is left out.
  'snapshot.listFiles': list(record({ filePath: v.string(), relativePath: v.string(), isDeleted: bool(), snapshotCount: num(), latestSnapshotAt: finite })),
  'snapshot.listVersions': list(record({ id: v.string(), createdAt: finite, size: finite })),
  'snapshot.getContent': payload({ content: optText() }),
}
