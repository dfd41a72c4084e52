import { useMemo } from 'react'
import type { ITheme } from '@xterm/xterm'
import { useIsDark } from '../../lib/theme'

export const darkTerminalPalette = {
  black: '#282c34',
  red: '#e06c75',
  green: '#98c379',
  yellow: '#e5c07b',
  blue: '#61afef',
  magenta: '#c678dd',
  cyan: '#56b6c2',
  white: '#abb2bf',
  brightBlack: '#5c6370',
  brightRed: '#e06c75',
  brightGreen: '#98c379',
  brightYellow: '#e5c07b',
  brightBlue: '#61afef',
  brightMagenta: '#c678dd',
  brightCyan: '#56b6c2',
  brightWhite: '#ffffff',
}

export const lightTerminalPalette = {
  black: '#383a42',
  red: '#e45649',
  green: '#50a14f',
  yellow: '#c18401',
  blue: '#4078f2',
  magenta: '#a626a4',
  cyan: '#0184bc',
  white: '#a0a1a7',
  brightBlack: '#696c77',
  brightRed: '#e45649',
  brightGreen: '#50a14f',
  brightYellow: '#c18401',
  brightBlue: '#4078f2',
  brightMagenta: '#a626a4',
  brightCyan: '#0184bc',
  brightWhite: '#fafafa',
}

let context: CanvasRenderingContext2D | null | undefined

const hex2 = (n: number) => n.toString(16).padStart(2, '0')

// The style sheet writes colours in oklch; the emulator wants hex. One 1 x 1 canvas for the page
// turns any CSS colour into its pixel.
export function cssColorToHex(color: string): string {
  if (context === undefined) {
    const canvas = document.createElement('canvas')
    canvas.width = 1
    canvas.height = 1
    try {
      context = canvas.getContext('2d', { willReadFrequently: true })
    } catch {
      context = null
    }
  }
  if (!context) return '#000000'
  context.fillStyle = '#000000'
  context.fillStyle = color
  context.clearRect(0, 0, 1, 1)
  context.fillRect(0, 0, 1, 1)
  const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data
  return `#${hex2(r)}${hex2(g)}${hex2(b)}${a === 255 ? '' : hex2(a)}`
}

function cssVar(style: CSSStyleDeclaration, name: string): string {
  return cssColorToHex(style.getPropertyValue(name).trim())
}

export function terminalTheme(dark: boolean): ITheme {
  const style = getComputedStyle(document.documentElement)
  const background = cssVar(style, '--kova-background')
  const foreground = cssVar(style, '--kova-foreground')
  const selection = `${cssVar(style, '--kova-primary').slice(0, 7)}66`
  return {
    background,
    foreground,
    cursor: foreground,
    cursorAccent: background,
    selectionBackground: selection,
    selectionInactiveBackground: selection,
    ...(dark ? darkTerminalPalette : lightTerminalPalette),
  }
}

// Recomputed only when the page switches between dark and light.
export function useTerminalTheme(): ITheme {
  const dark = useIsDark()
  return useMemo(() => terminalTheme(dark), [dark])
}
