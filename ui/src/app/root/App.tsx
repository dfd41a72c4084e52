import { useEffect } from 'react'
import { MemoryRouter, Route, Routes } from 'react-router'
import { Toaster } from 'sonner'
// The triggers dialog by its own module: the settings index also names every tab, which the
// settings dialog loads only when it first opens.
import { SettingsDialog } from '../settings/SettingsDialog'
import { TriggersDialog } from '../../features/settings/TriggersDialog'
import { GlobalVoiceBridge } from '../../features/voice'
import '../../lib/platform/platform'
import { translationsReady } from '../../lib/i18n'
import { KovaProvider } from '../provider'
import { useIsDark } from '../../lib/theme'
import '../../store/appStore'
import { TOOLTIP_DELAY_MS, TooltipProvider } from '../../components/ui/overlays'
import '../../components/ui/main.css'
import { LocalModelHealNotice } from './LocalModelHealNotice'
import { MainWindow } from './MainWindow'
import { loadBehindFirstScreen } from './behindFirstScreen'

function ToastHost() {
  const dark = useIsDark()
  return <Toaster position="bottom-right" richColors theme={dark ? 'dark' : 'light'} />
}

// What the first render waits for: the start language's texts.
export const ready: Promise<void> = translationsReady

// The main page's root. Loading this module has already set up the translations, started the
// platform detection and created the store with its subscriptions.
export default function App() {
  useEffect(loadBehindFirstScreen, [])
  return (
    <KovaProvider>
      <GlobalVoiceBridge />
      <LocalModelHealNotice />
      <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
        <MemoryRouter initialEntries={['/']}>
          <Routes>
            <Route path="/" element={<MainWindow />} />
          </Routes>
        </MemoryRouter>
        <SettingsDialog />
        <TriggersDialog />
        <ToastHost />
      </TooltipProvider>
    </KovaProvider>
  )
}
