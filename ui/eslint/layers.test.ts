// @vitest-environment node
// The lint run fails on imports against the layer order; these cases show it does.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { ESLint } from 'eslint'
import { beforeAll, describe, expect, it } from 'vitest'

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const eslint = new ESLint({ cwd: uiDir })

async function problems(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(uiDir, file) })
  return result.messages.filter((m) => m.severity === 2).map((m) => `${m.ruleId}: ${m.message}`)
}

const refused: Array<[string, string, string]> = [
  ['src/lib/protocol/x.ts', "import { useVoiceRecorder } from '../../features/voice'\nexport const a = useVoiceRecorder", 'imports no feature'],
  ['src/store/x.ts', "export { App } from '../app/root/App'", 'Only the app imports'],
  ['src/components/ui/x.ts', "export * from '../../features/settings'", 'imports no feature'],
  ['src/components/ui/x.ts', "import { appStore } from '../../store/appStore'\nexport const a = appStore", 'components/ may import only'],
  ['src/components/ui/x.ts', "import { Markdown } from '../markdown'\nexport const a = Markdown", 'The kit (components/ui/) imports no shared view'],
  ['src/components/messages/x.ts', "export * from '../../features/chat'", 'imports no feature'],
  ['src/shell/x.ts', "import { bridge } from '../lib/protocol'\nexport const a = bridge", 'shell/ may import only'],
  ['src/lib/x.ts', "import { appStore } from '../store'\nexport const a = appStore", 'lib/ may import only'],
  [
    'src/features/settings/x.ts',
    "import { VoiceSettingsTab } from '../voice/tabs'\nexport const a = VoiceSettingsTab",
    "only through its index ('features/voice')",
  ],
  ['src/features/settings/x.ts', "export const load = () => import('../updates/updaterStore')", "only through its index ('features/updates')"],
  ['src/features/voice/x.test.ts', "import { vi } from 'vitest'\nvi.mock('../remote/remoteSidecarManager')", "only through its index ('features/remote')"],
  ['src/features/voice/x.ts', "import { KovaProvider } from '../../app/provider'\nexport const a = KovaProvider", 'Only the app imports'],
  // transportMode.ts is imported by localTransport.ts, so importing that from it closes a loop.
  ['src/lib/transport/transportMode.ts', "import { localTransport } from './localTransport'\nexport const a = localTransport", 'import-x/no-cycle'],
]

const allowed: Array<[string, string]> = [
  [
    'src/features/settings/x.ts',
    "import { VoiceSettingsTab } from '../voice'\nimport { AboutSettingsTab } from '../updates/index'\nexport const a = [VoiceSettingsTab, AboutSettingsTab]",
  ],
  [
    'src/features/voice/x.ts',
    "import { bridge } from '../../lib/protocol'\nimport { appStore } from '../../store/appStore'\nimport { Button } from '../../components/ui'\nimport { invoke } from '../../shell'\nexport const a = [bridge, appStore, Button, invoke]",
  ],
  ['src/features/voice/x.ts', "import { useVoiceRecorder } from './useVoiceRecorder'\nexport const a = useVoiceRecorder"],
  [
    'src/app/x.ts',
    "import { NotchApp } from '../features/notch'\nimport { SettingsDialog } from '../features/settings/SettingsDialog'\nexport const a = [NotchApp, SettingsDialog]",
  ],
  ['src/components/messages/x.ts', "import { appStore } from '../../store/appStore'\nimport { Button } from '../ui'\nexport const a = [appStore, Button]"],
  ['src/store/x.ts', "import { bridge } from '../lib/protocol/bridge'\nimport { invoke } from '../shell'\nexport const a = [bridge, invoke]"],
]

// Loading the parser and the resolver takes a while on a busy machine (the suite's limit covers it).
describe('page layer lint', () => {
  beforeAll(async () => {
    await problems('src/lib/warmup.ts', 'export {}\n')
  })

  it.each(refused)('refuses %s: %s', async (file, code, expected) => {
    const found = await problems(file, code)
    expect(found.join('\n')).toContain(expected)
  })

  it.each(allowed)('allows %s: %s', async (file, code) => {
    expect(await problems(file, code)).toEqual([])
  })
})
