// The application's version: the one the shell's updater compares candidates against, injected by
// the build from the project version in CMakeLists.txt.
export const APP_VERSION: string = import.meta.env.KOVA_VERSION
