import { shellInvoke, type ShellCall } from './call'

// Native dictation, the global hotkeys and typing the result into the focused window.
export function voiceCommands(call: ShellCall = shellInvoke) {
  return {
    initNativeVoice: (shortcut: string, mode: string) => call('init_native_voice', { shortcut, mode }) as Promise<void>,
    shutdownNativeVoice: () => call('shutdown_native_voice') as Promise<void>,
    updateVoiceHotkey: (shortcut: string) => call('update_voice_hotkey', { shortcut }) as Promise<void>,
    updateVoiceMode: (mode: string) => call('update_voice_mode', { mode }) as Promise<void>,
    injectTextViaClipboard: (text: string) => call('inject_text_via_clipboard', { text }) as Promise<void>,
    syncVoiceState: (recording: boolean, processing: boolean) => call('sync_voice_state', { recording, processing }) as Promise<void>,
    registerGlobalVoiceHotkey: (shortcut: string) => call('register_global_voice_hotkey', { shortcut }) as Promise<void>,
    unregisterGlobalVoiceHotkey: () => call('unregister_global_voice_hotkey') as Promise<void>,
    registerVoiceCancelHotkey: () => call('register_voice_cancel_hotkey') as Promise<void>,
    unregisterVoiceCancelHotkey: () => call('unregister_voice_cancel_hotkey') as Promise<void>,
  }
}
