import { buildReleaseNotes, type ReleaseNote } from './releaseNotes'

// Every releases/v<version>.md of the repository, embedded when the pages are built.
const files = import.meta.glob<string>('../../../../../releases/v*.md', { query: '?raw', import: 'default', eager: true })

export const releaseNotes: ReleaseNote[] = buildReleaseNotes(files)
