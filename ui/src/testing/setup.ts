import { configure } from '@testing-library/dom'

// waitFor and findBy wait for a state, not for a time: the limit only ends a test that hangs, so it
// must outlast a slow render on a loaded machine. The per-test limit stays the outer bound.
configure({ asyncUtilTimeout: 15000 })
