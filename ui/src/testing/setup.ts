import { cleanup } from '@testing-library/react'
import { afterEach } from 'vitest'
import { configure } from '@testing-library/dom'
import { WAIT_LIMIT_MS } from './waitLimit'

// waitFor and findBy wait for a state, not for a time.
configure({ asyncUtilTimeout: WAIT_LIMIT_MS })

// Each test starts with an empty page: a tree left mounted keeps its timers and listeners, and can
// save into the next test's storage. Testing Library cleans up by itself only with test globals.
afterEach(() => {
  if (typeof document !== 'undefined') cleanup()
})
