import { keepsOriginal, scaledSize, splitDataUri } from './imageScale'

function readAsDataUri(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('Failed to read file')))
    reader.onerror = () => reject(new Error('Failed to read file'))
    reader.readAsDataURL(file)
  })
}

function loadImage(uri: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error('Failed to load image'))
    image.src = uri
  })
}

// Pasted images are sent with the longer side at most 1080 px; GIF and SVG stay as they are.
export async function downscaleImage(file: Blob): Promise<{ mediaType: string; data: string }> {
  const uri = await readAsDataUri(file)
  const original = splitDataUri(uri)
  if (keepsOriginal(original.mediaType)) return original
  const image = await loadImage(uri)
  const size = scaledSize(image.naturalWidth, image.naturalHeight)
  if (!size) return original
  const canvas = document.createElement('canvas')
  canvas.width = size.width
  canvas.height = size.height
  const context = canvas.getContext('2d')
  if (!context) throw new Error('Failed to load image')
  context.imageSmoothingEnabled = true
  context.imageSmoothingQuality = 'high'
  context.drawImage(image, 0, 0, size.width, size.height)
  return splitDataUri(canvas.toDataURL(original.mediaType))
}
