// Public surface of the UI runtime. Other areas import from here (or from a module's own index).
export * from './protocol'
export * from './i18n'
export * from './config'
export * from './provider'
export { RootErrorBoundary } from './bootstrap/RootErrorBoundary'
export { showLoadFailure } from './bootstrap/showLoadFailure'
