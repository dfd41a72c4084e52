import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import type { Plugin } from 'vite'
import { kovaVersion } from './kovaVersion'

// The main page's App chunk is asked for by the entry only once that has run, and then only once
// the App's style sheet has loaded (the loader's helper waits for it). A classic script right after
// the entry's tag starts the chunk at once (the notch page needs none of it); the module map gives
// both the same fetch. After the tag, so the entry (small, importing nothing) is asked for first
// and runs its start-up questions ahead of the App's parse.
function fetchAppWithEntry(): Plugin {
  return {
    name: 'kova-fetch-app-with-entry',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const app = Object.values(ctx.bundle ?? {}).find(
          (out) => out.type === 'chunk' && out.facadeModuleId?.replace(/\\/g, '/').endsWith('/src/app/root/App.tsx'),
        )
        if (!app) return html
        const script =
          "\n    <script>if (new URLSearchParams(location.search).get('window') !== 'notch') " + `import('./${app.fileName}').catch(function () {})</script>`
        return html.replace(/<script type="module"[^>]*><\/script>/, (tag) => tag + script)
      },
    },
  }
}

const FEATURE_INDEX = /\/src\/features\/.+\/index\.ts$/

// The entry with what it runs first (the main page's questions to the shell and its early socket,
// the crash reports' switch, the loader's helper) as one small chunk that imports nothing, and
// React as one chunk that both pages share: no chunks fetched one after another before the entry
// runs, and the entry does not wait for React.
const START_GROUPS = [
  {
    name: 'index',
    test: /[\\/]src[\\/](app[\\/]main\.tsx|app[\\/]bootstrap[\\/]pageStartup\.ts|lib[\\/]telemetry[\\/]index\.ts)$|vite[\\/]preload-helper/,
    priority: 2,
  },
  { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/, priority: 1 },
]

// The shell serves the build from its own URI scheme, so every asset URL must be relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss(), fetchAppWithEntry()],
  define: { 'import.meta.env.KOVA_VERSION': JSON.stringify(kovaVersion) },
  build: {
    outDir: process.env.KOVA_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    // WebKit does not reuse a module preload for the import that follows (two fetches, two
    // decodes); style sheets of a chunk are still loaded ahead of it.
    modulePreload: { polyfill: false, resolveDependencies: (_file, deps) => deps.filter((dep) => dep.endsWith('.css')) },
    rolldownOptions: {
      // A feature's index only re-exports: what the main page does not use (a settings tab, say)
      // then goes with the chunk that does instead of riding along with the start-up.
      treeshake: { moduleSideEffects: (id) => (FEATURE_INDEX.test(id.replace(/\\/g, '/')) ? false : undefined) },
      output: {
        codeSplitting: {
          groups: START_GROUPS.map((group) => ({ ...group, includeDependenciesRecursively: true })),
        },
      },
    },
  },
})
