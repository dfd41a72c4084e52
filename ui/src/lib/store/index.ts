export { createStore, type Store, type Listener } from './createStore'
