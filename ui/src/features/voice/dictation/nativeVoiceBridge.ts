// Keeps the shell's native dictation in step with the speech settings: one start per switch-on,
// updates while it runs, one shutdown per switch-off. Commands go out one after another, so a
// quick off-and-on never lets a late shutdown overtake the next start.
import { voiceCommands, type ShellCall } from '../../../shell'

export const DEFAULT_GLOBAL_HOTKEY = 'alt+shift+v'
export const DEFAULT_GLOBAL_MODE = 'toggle'

export type NativeVoiceState = 'off' | 'starting' | 'on'

export interface NativeVoiceSettings {
  enabled: boolean
  shortcut: string
  mode: string
}

export interface NativeVoiceShell {
  invoke: ShellCall
}
type VoiceCommands = ReturnType<typeof voiceCommands>

export interface BridgeLog {
  info(...args: unknown[]): void
  warn(...args: unknown[]): void
}

// The speech section's values as the bridge reads them; anything of the wrong type is absent.
export function nativeVoiceSettings(speech: unknown): NativeVoiceSettings {
  const s = (speech && typeof speech === 'object' ? speech : {}) as Record<string, unknown>
  const text = (v: unknown, fallback: string) => (typeof v === 'string' && v.trim() !== '' ? v : fallback)
  return {
    enabled: s.globalVoiceEnabled === true,
    shortcut: text(s.globalVoiceHotkey, DEFAULT_GLOBAL_HOTKEY),
    mode: text(s.globalVoiceMode, DEFAULT_GLOBAL_MODE),
  }
}

// Commands of every bridge of the page go out in one line (a remounted root makes a second one).
export interface CommandQueue {
  tail: Promise<void>
}
const pageQueue: CommandQueue = { tail: Promise.resolve() }

// The settings a running native path takes one by one, each with its own command.
const LIVE_SETTINGS = [
  { key: 'shortcut', send: (c: VoiceCommands, v: string) => c.updateVoiceHotkey(v), name: 'hotkey', title: 'Hotkey' },
  { key: 'mode', send: (c: VoiceCommands, v: string) => c.updateVoiceMode(v), name: 'mode', title: 'Mode' },
] as const
type LiveSetting = (typeof LIVE_SETTINGS)[number]

export class NativeVoiceBridge {
  private current: NativeVoiceState = 'off'
  private enabled = false
  private latest = { shortcut: DEFAULT_GLOBAL_HOTKEY, mode: DEFAULT_GLOBAL_MODE }
  // What the running native path was given.
  private applied = { shortcut: '', mode: '' }
  private run = 0
  private readonly shell: VoiceCommands
  private readonly log: BridgeLog
  private readonly queue: CommandQueue

  constructor(shell: NativeVoiceShell, log: BridgeLog = console, queue: CommandQueue = pageQueue) {
    this.shell = voiceCommands(shell.invoke)
    this.log = log
    this.queue = queue
  }

  get state(): NativeVoiceState {
    return this.current
  }

  // Settles once every command sent so far has been answered.
  settled(): Promise<void> {
    return this.queue.tail
  }

  apply(settings: NativeVoiceSettings): void {
    this.latest = { shortcut: settings.shortcut, mode: settings.mode }
    if (settings.enabled !== this.enabled) {
      this.enabled = settings.enabled
      if (settings.enabled) this.start()
      else this.stop()
      return
    }
    if (this.enabled && this.current === 'on') this.sendUpdates()
  }

  dispose(): void {
    this.enabled = false
    this.stop()
  }

  private enqueue(step: () => Promise<void>): void {
    this.queue.tail = this.queue.tail.then(step, step)
  }

  private start(): void {
    const run = ++this.run
    this.current = 'starting'
    this.enqueue(async () => {
      if (run !== this.run) return
      const { shortcut, mode } = this.latest
      try {
        await this.shell.initNativeVoice(shortcut, mode)
      } catch (error) {
        this.log.warn('[global-voice] Failed to initialize native voice:', error)
        // Off until the setting goes off and on again; fixing the hotkey alone does not retry.
        if (run === this.run) this.current = 'off'
        return
      }
      if (run !== this.run) {
        // Switched off while the start was under way.
        await this.shell.shutdownNativeVoice().catch(() => {})
        return
      }
      this.current = 'on'
      this.applied = { shortcut, mode }
      this.log.info('[global-voice] Native voice initialized:', { shortcut, mode })
      // A change made while the start was under way would otherwise be lost until the next one.
      this.sendUpdates()
    })
  }

  private stop(): void {
    this.run += 1
    if (this.current !== 'on') {
      this.current = 'off'
      return
    }
    this.current = 'off'
    this.enqueue(async () => {
      await this.shell.shutdownNativeVoice().catch(() => {})
      this.log.info('[global-voice] Native voice shut down')
    })
  }

  private sendUpdates(): void {
    for (const setting of LIVE_SETTINGS) this.sendUpdate(setting)
  }

  private sendUpdate({ key, send, name, title }: LiveSetting): void {
    const run = this.run
    const value = this.latest[key]
    if (value === this.applied[key]) return
    this.applied = { ...this.applied, [key]: value }
    this.enqueue(async () => {
      if (run !== this.run) return
      try {
        await send(this.shell, value)
        this.log.info(`[global-voice] ${title} updated:`, value)
      } catch (error) {
        this.log.warn(`[global-voice] Failed to update ${name}:`, error)
        // The shell kept its old value: whatever comes next must be sent.
        if (run === this.run && this.applied[key] === value) this.applied = { ...this.applied, [key]: '' }
      }
    })
  }
}
