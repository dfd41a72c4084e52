export const MAX_IMAGE_SIDE = 1080

// Sizes after scaling the longer side down to 1080 px; null when the image is small enough.
export function scaledSize(width: number, height: number): { width: number; height: number } | null {
  if (width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE) return null
  const scale = MAX_IMAGE_SIDE / Math.max(width, height)
  return { width: Math.round(width * scale), height: Math.round(height * scale) }
}

export function splitDataUri(uri: string): { mediaType: string; data: string } {
  const mediaType = /^data:([^;,]+)[;,]/.exec(uri)?.[1] || 'image/png'
  const comma = uri.indexOf(',')
  return { mediaType, data: comma >= 0 ? uri.slice(comma + 1) : '' }
}

// Animations and vectors are sent as they are.
export function keepsOriginal(mediaType: string): boolean {
  return mediaType === 'image/gif' || mediaType === 'image/svg+xml'
}
