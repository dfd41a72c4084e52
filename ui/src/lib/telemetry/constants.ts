export const RELEASE = `kova@${import.meta.env.KOVA_VERSION}`
export const ENVIRONMENT = 'production'
export const MAX_BREADCRUMBS = 50
