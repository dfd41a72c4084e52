// The notch window's page.
export { default as NotchApp } from './NotchApp'
