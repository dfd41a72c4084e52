export { createStore, type Store, type Listener, type ReadableStore, type StoreOptions } from './createStore'
export { shallowEqual, useStore } from './useStore'
