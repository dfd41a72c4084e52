import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import { kovaVersion } from './kovaVersion'

export default defineConfig({
  plugins: [react()],
  define: { 'import.meta.env.KOVA_VERSION': JSON.stringify(kovaVersion) },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'eslint/**/*.test.ts'],
    restoreMocks: true,
    // Only a guard against a hang, for tests and their set-up alike: jsdom renders of whole dialogs
    // take seconds quiet and thirty times that on a heavily loaded machine, and no test's result may
    // depend on how long it ran. One limit for all; a test's waits stop earlier (testing/waitLimit.ts).
    testTimeout: 300_000,
    hookTimeout: 300_000,
    setupFiles: ['src/testing/setup.ts'],
    // The test backends under testing/ are plain Node modules: load them as Node does (their data
    // files, JSON, as the tests' own imports).
    server: { deps: { external: [/\/testing\/fake-.*\.js$/] } },
  },
})
