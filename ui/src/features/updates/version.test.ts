// @vitest-environment node
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { APP_VERSION } from './version'

describe('APP_VERSION', () => {
  it('is the project version in CMakeLists.txt, the one place a release changes it', () => {
    const cmake = readFileSync(new URL('../../../../CMakeLists.txt', import.meta.url), 'utf8')
    const project = /project\(kovabox VERSION ([0-9.]+)/.exec(cmake)?.[1]
    expect(project).toMatch(/^\d+\.\d+\.\d+$/)
    expect(APP_VERSION).toBe(project)
  })
})
