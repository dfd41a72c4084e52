import { fileExtension, fileNameOf, isAbsolutePath } from './paths'

// What the preview can show is decided from the file's name alone; the contents come later from
// the backend.

export type PreviewKind = 'code' | 'markdown' | 'diff' | 'image'

export type FileKind = { supported: true; kind: PreviewKind; language: string } | { supported: false; reason: 'binary' | 'unsupported_extension' }

export const specialFileNames: Readonly<Record<string, string>> = {
  dockerfile: 'dockerfile',
  containerfile: 'dockerfile',
  makefile: 'makefile',
  'cmakelists.txt': 'cmake',
  license: 'text',
  copying: 'text',
  notice: 'text',
  readme: 'text',
  changelog: 'text',
  authors: 'text',
  '.gitignore': 'ignore',
  '.dockerignore': 'ignore',
  '.editorconfig': 'ini',
  '.npmrc': 'ini',
  '.yarnrc': 'yaml',
  '.prettierrc': 'json',
  '.eslintrc': 'json',
  '.babelrc': 'json',
  '.stylelintrc': 'json',
}

export const markdownExtensions: ReadonlySet<string> = new Set(['md', 'mdx', 'markdown'])
export const diffExtensions: ReadonlySet<string> = new Set(['diff', 'patch'])

export const imageMimeTypes: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
  avif: 'image/avif',
}

const languageExtensions: Record<string, string[]> = {
  typescript: ['ts', 'mts', 'cts'],
  typescriptreact: ['tsx'],
  javascript: ['js', 'mjs', 'cjs'],
  javascriptreact: ['jsx'],
  html: ['html', 'htm'],
  python: ['py', 'pyw'],
  rust: ['rs'],
  ruby: ['rb'],
  kotlin: ['kt', 'kts'],
  c: ['c', 'h'],
  cpp: ['cc', 'cpp', 'cxx', 'hh', 'hpp', 'hxx'],
  objectivec: ['m'],
  objectivecpp: ['mm'],
  shellscript: ['sh', 'bash', 'zsh', 'fish'],
  powershell: ['ps1'],
  yaml: ['yaml', 'yml'],
  graphql: ['graphql', 'gql'],
  text: ['txt', 'text', 'log', 'lock'],
  dotenv: ['env'],
  properties: ['conf', 'config', 'properties'],
}
const sameNameLanguages = 'json jsonc css scss sass less vue svelte go java swift php lua r dart zig toml xml sql ini csv tsv'.split(' ')

export const codeLanguageByExtension: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries([
    ...sameNameLanguages.map((ext) => [ext, ext]),
    ...Object.entries(languageExtensions).flatMap(([language, exts]) => exts.map((ext) => [ext, language])),
  ]),
)

export const binaryExtensions: ReadonlySet<string> = new Set(
  (
    'pdf doc docx xls xlsx ppt pptx pages numbers key zip tar gz tgz bz2 xz rar 7z dmg pkg exe dll so dylib ' +
    'bin wasm class jar sqlite db mp3 wav aac flac mp4 mov avi mkv webm'
  ).split(' '),
)

export const knownRootFiles: ReadonlySet<string> = new Set([
  'AGENTS.md',
  'README.md',
  'README',
  'LICENSE',
  'CHANGELOG.md',
  'package.json',
  'pnpm-lock.yaml',
  'pnpm-workspace.yaml',
  'tsconfig.json',
  'vite.config.ts',
  'Makefile',
  'Dockerfile',
  '.gitignore',
  '.npmrc',
])

const has = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key)

export function getFileKind(path: string): FileKind {
  const name = fileNameOf(path).toLowerCase()
  if (name === '.env' || name.startsWith('.env.')) return { supported: true, kind: 'code', language: 'dotenv' }
  if (has(specialFileNames, name)) return { supported: true, kind: 'code', language: specialFileNames[name] }
  const ext = fileExtension(path)
  if (markdownExtensions.has(ext)) return { supported: true, kind: 'markdown', language: 'markdown' }
  if (diffExtensions.has(ext)) return { supported: true, kind: 'diff', language: 'diff' }
  if (has(imageMimeTypes, ext)) return { supported: true, kind: 'image', language: 'image' }
  if (has(codeLanguageByExtension, ext)) {
    return { supported: true, kind: 'code', language: codeLanguageByExtension[ext] }
  }
  return { supported: false, reason: binaryExtensions.has(ext) ? 'binary' : 'unsupported_extension' }
}

export function isPreviewableFile(path: string): boolean {
  return getFileKind(path).supported
}

export function looksLikeFilePath(text: string): boolean {
  return isAbsolutePath(text) || text.includes('/') || text.includes('\\') || isPreviewableFile(text)
}

export function isKnownRootFile(name: string): boolean {
  return knownRootFiles.has(name)
}

export function imageMimeTypeOf(path: string): string | null {
  const ext = fileExtension(path)
  return has(imageMimeTypes, ext) ? imageMimeTypes[ext] : null
}
