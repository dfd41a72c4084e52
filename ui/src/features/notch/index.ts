// The notch window's page.
export { default as NotchApp, type NotchPageApi } from './NotchApp'
