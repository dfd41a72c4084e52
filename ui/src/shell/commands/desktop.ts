import { shellInvoke, type ShellCall } from './call'

// The desktop settings file, the old remote setting, the clipboard and the tray.
export function desktopCommands(call: ShellCall = shellInvoke) {
  return {
    getDesktopConfig: () => call('get_desktop_config') as Promise<Record<string, unknown>>,
    saveDesktopConfig: (config: Record<string, unknown>) => call('save_desktop_config', { config }) as Promise<void>,
    checkLegacyRemoteSidecar: () => call('check_legacy_remote_sidecar') as Promise<{ showNotice?: unknown } | null>,
    clearLegacyRemoteSidecar: () => call('clear_legacy_remote_sidecar') as Promise<void>,
    readClipboardFilePaths: () => call('read_clipboard_file_paths'),
    checkAccessibilityPermission: () => call('check_accessibility_permission') as Promise<boolean>,
    requestAccessibilityPermission: () => call('request_accessibility_permission') as Promise<boolean>,
    setGlobalVoiceRecording: (recording: boolean) => call('set_global_voice_recording', { recording }) as Promise<void>,
  }
}
