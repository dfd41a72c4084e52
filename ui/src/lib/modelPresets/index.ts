export * from './modelPresets'
