import { bridge, rpcChannels } from '../../../lib/protocol'
import { filesShell } from '../../../shell'

export const MAX_IMPORT_FILE_BYTES = 10 * 1024 * 1024
// A drop of many files is sent in several requests, none above this many bytes of file data.
export const MAX_IMPORT_REQUEST_BYTES = 32 * 1024 * 1024

export interface ImportFile {
  name: string
  data: string
}

/** One dropped file; its bytes (Base64) are read only when it is sent, and not at all above `maxBytes`. */
export interface DroppedFile {
  name: string
  read: (maxBytes: number) => Promise<{ size: number; data?: string }>
}

/** A name the backend may write as one file inside the target folder. */
export function isSafeImportName(name: string): boolean {
  return name !== '' && name !== '.' && name !== '..' && !/[/\\\0]/.test(name)
}

function toBase64(bytes: Uint8Array): string {
  let binary = ''
  const chunk = 0x8000
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk))
  return btoa(binary)
}

/** Files the page's own drop event holds (outside the desktop shell). */
export function filesFromDataTransfer(files: File[]): DroppedFile[] {
  return files.map((file) => ({
    name: file.name,
    read: async (maxBytes) => (file.size > maxBytes ? { size: file.size } : { size: file.size, data: toBase64(new Uint8Array(await file.arrayBuffer())) }),
  }))
}

// The shell's paths are POSIX ones: a backslash belongs to the name (and makes it no plain name).
function posixBaseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '')
  return trimmed.slice(trimmed.lastIndexOf('/') + 1)
}

/** Files dropped on the desktop shell's window, by path: the shell reads them for the page. */
export function filesFromShellDrop(paths: readonly string[]): DroppedFile[] {
  return paths.map((path) => ({
    name: posixBaseName(path),
    read: async (maxBytes) => {
      const r = await filesShell.readDroppedFile(path, maxBytes)
      const size = typeof r?.size === 'number' ? r.size : 0
      return typeof r?.data === 'string' ? { size, data: r.data } : { size }
    },
  }))
}

async function send(targetDir: string, files: ImportFile[], overwrite: boolean): Promise<string[]> {
  const r = await bridge.invoke<{ conflicts: string[] }>(rpcChannels.workspace.importFiles, { targetDir, files, overwrite })
  return r.conflicts
}

/**
 * Reads the files one at a time and sends them in requests of at most 32 MiB of file data, so a
 * large drop is never held whole. Files over 10 MiB, and files that cannot be read, are skipped
 * with a warning. Gives the files the backend did not write because their names exist already.
 */
export async function importDroppedFiles(targetDir: string, files: readonly DroppedFile[]): Promise<ImportFile[]> {
  const conflicts: ImportFile[] = []
  let batch: ImportFile[] = []
  let batchBytes = 0
  const flush = async () => {
    if (batch.length === 0) return
    const sent = batch
    batch = []
    batchBytes = 0
    const names = await send(targetDir, sent, false)
    conflicts.push(...sent.filter((f) => names.includes(f.name)))
  }
  for (const file of files) {
    if (!isSafeImportName(file.name)) {
      console.warn(`Skipping ${file.name}: not a plain file name`)
      continue
    }
    let read: { size: number; data?: string }
    try {
      read = await file.read(MAX_IMPORT_FILE_BYTES)
    } catch (error) {
      console.warn(`Skipping ${file.name}:`, error)
      continue
    }
    if (read.data === undefined || read.size > MAX_IMPORT_FILE_BYTES) {
      console.warn(`Skipping ${file.name}: exceeds 10 MB limit`)
      continue
    }
    if (batchBytes + read.size > MAX_IMPORT_REQUEST_BYTES) await flush()
    batch.push({ name: file.name, data: read.data })
    batchBytes += read.size
  }
  await flush()
  return conflicts
}

/** Writes the files over the existing ones, in requests of bounded size. */
export async function overwriteFiles(targetDir: string, files: readonly ImportFile[]): Promise<void> {
  let batch: ImportFile[] = []
  let batchBytes = 0
  for (const file of files) {
    const size = byteSizeOfBase64(file.data)
    if (batch.length > 0 && batchBytes + size > MAX_IMPORT_REQUEST_BYTES) {
      await send(targetDir, batch, true)
      batch = []
      batchBytes = 0
    }
    batch.push(file)
    batchBytes += size
  }
  if (batch.length > 0) await send(targetDir, batch, true)
}

export function byteSizeOfBase64(data: string): number {
  const padding = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0
  return Math.floor((data.length * 3) / 4) - padding
}
