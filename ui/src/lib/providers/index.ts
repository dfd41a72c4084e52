export * from './providers'
