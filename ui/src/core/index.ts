// Public surface of the UI runtime. Other areas import from here (or from a module's own index).
export * from './protocol'
