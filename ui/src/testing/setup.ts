import { configure } from '@testing-library/dom'
import { WAIT_LIMIT_MS } from './waitLimit'

// waitFor and findBy wait for a state, not for a time.
configure({ asyncUtilTimeout: WAIT_LIMIT_MS })
