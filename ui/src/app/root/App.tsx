import { MemoryRouter, Route, Routes } from 'react-router'
import { Toaster } from 'sonner'
import { SettingsDialog, TriggersDialog } from '../../features/settings'
import { GlobalVoiceBridge } from '../../features/voice'
import '../../lib/platform/platform'
import '../../lib/i18n'
import { KovaProvider } from '../provider'
import { useIsDark } from '../../lib/theme'
import '../../store/appStore'
import { TooltipProvider } from '../../components/ui/overlays'
import '../../components/ui/main.css'
import { LocalModelHealNotice } from './LocalModelHealNotice'
import { MainWindow } from './MainWindow'

function ToastHost() {
  const dark = useIsDark()
  return <Toaster position="bottom-right" richColors theme={dark ? 'dark' : 'light'} />
}

// The main page's root. Loading this module has already set up the translations, started the
// platform detection and created the store with its subscriptions.
export default function App() {
  return (
    <KovaProvider>
      <GlobalVoiceBridge />
      <LocalModelHealNotice />
      <TooltipProvider delayDuration={300}>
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
