// The application's version: the one the shell's updater compares candidates against.
export const APP_VERSION = '1.0.4'
