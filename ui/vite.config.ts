import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import { readFileSync } from 'node:fs'

// The product version is the build's project version: CMake passes it, and a build outside CMake
// reads it where CMake does.
const kovaVersion =
  process.env.KOVA_VERSION ||
  /project\(kovabox VERSION ([0-9.]+)/.exec(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'))?.[1] ||
  '0.0.0'

// The shell serves the build from its own URI scheme, so every asset URL must be relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  define: { 'import.meta.env.KOVA_VERSION': JSON.stringify(kovaVersion) },
  build: {
    outDir: process.env.KOVA_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
  },
})
