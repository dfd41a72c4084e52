import { type FileKind } from '../../../lib/paths'
import { bridge, rpcChannels } from '../../../lib/protocol'
import type { PreviewContentType } from '../preview/previewState'
import { errorMessage } from '../../../lib/errorMessage'

export interface ReadResult {
  contentType: PreviewContentType
  content: string
  language: string
  resolvedPath?: string
  relativePath?: string
}

const NOT_FOUND = /ENOENT|ENOTDIR|not found|no such file|not a directory/i

export function isFileNotFoundError(error: unknown): boolean {
  return NOT_FOUND.test(errorMessage(error))
}

export function fileErrorMessageKey(error: unknown): string {
  return isFileNotFoundError(error) ? 'common.errors.fileNotFound' : 'common.errors.fileOpenFailed'
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined)

/** Reads a file the way its kind is shown: images as data URIs, everything else as text. */
export async function readForPreview(filePath: string, kind: Extract<FileKind, { supported: true }>, expectedCwd?: string): Promise<ReadResult> {
  const params = expectedCwd ? { filePath, expectedCwd } : { filePath }
  if (kind.kind === 'image') {
    const r = await bridge.invoke<Record<string, unknown> | null>(rpcChannels.workspace.readImageBase64, params)
    if (typeof r?.dataUri !== 'string') throw new Error('Failed to read image: no data in the answer')
    return { contentType: 'image', content: r.dataUri, language: 'image', resolvedPath: text(r.resolvedPath), relativePath: text(r.relativePath) }
  }
  const r = await bridge.invoke<Record<string, unknown> | null>(rpcChannels.workspace.readFile, params)
  if (typeof r?.content !== 'string') throw new Error('Failed to read file: no content in the answer')
  return {
    contentType: kind.kind,
    content: r.content,
    language: text(r.language) ?? kind.language,
    resolvedPath: text(r.resolvedPath),
    relativePath: text(r.relativePath),
  }
}
