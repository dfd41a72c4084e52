import { bridge, rpcChannels } from '../../../lib/protocol'

export const MAX_IMPORT_FILE_BYTES = 10 * 1024 * 1024
// A drop of many files is sent in several requests, none above this many bytes of file data.
export const MAX_IMPORT_REQUEST_BYTES = 32 * 1024 * 1024

export interface ImportFile {
  name: string
  data: string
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

export async function encodeDroppedFiles(files: File[]): Promise<{ encoded: ImportFile[]; sizes: number[] }> {
  const encoded: ImportFile[] = []
  const sizes: number[] = []
  for (const file of files) {
    if (file.size > MAX_IMPORT_FILE_BYTES) {
      console.warn(`Skipping ${file.name}: exceeds 10 MB limit`)
      continue
    }
    if (!isSafeImportName(file.name)) {
      console.warn(`Skipping ${file.name}: not a plain file name`)
      continue
    }
    encoded.push({ name: file.name, data: toBase64(new Uint8Array(await file.arrayBuffer())) })
    sizes.push(file.size)
  }
  return { encoded, sizes }
}

function batches(files: ImportFile[], sizes: number[]): ImportFile[][] {
  const out: ImportFile[][] = []
  let current: ImportFile[] = []
  let total = 0
  files.forEach((file, i) => {
    if (current.length > 0 && total + sizes[i] > MAX_IMPORT_REQUEST_BYTES) {
      out.push(current)
      current = []
      total = 0
    }
    current.push(file)
    total += sizes[i]
  })
  if (current.length > 0) out.push(current)
  return out
}

/** Sends the files, in requests of bounded size; gives the names the backend reported as existing. */
export async function importFiles(targetDir: string, files: ImportFile[], sizes: number[], overwrite: boolean): Promise<string[]> {
  const conflicts: string[] = []
  for (const batch of batches(files, sizes)) {
    const r = await bridge.invoke<{ conflicts?: unknown } | null>(rpcChannels.workspace.importFiles, { targetDir, files: batch, overwrite })
    if (Array.isArray(r?.conflicts)) conflicts.push(...r.conflicts.filter((n): n is string => typeof n === 'string'))
  }
  return conflicts
}

export function byteSizeOfBase64(data: string): number {
  return Math.floor((data.length * 3) / 4)
}
