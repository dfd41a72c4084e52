import { readFileSync } from 'node:fs'

// The product version is the build's project version: CMake passes it, and a build or test run
// outside CMake reads it where CMake does.
export const kovaVersion =
  process.env.KOVA_VERSION || /project\(kovabox VERSION ([0-9.]+)/.exec(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'))?.[1] || '0.0.0'
