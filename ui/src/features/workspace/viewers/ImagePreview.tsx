export function ImagePreview({ content }: { content: string }) {
  // Only data URIs from the backend are shown here; anything else would fetch from the network.
  const src = /^data:image\//i.test(content) ? content : undefined
  return (
    <div className="flex h-full min-h-0 items-center justify-center overflow-auto p-3">
      {src && <img src={src} alt="Preview" className="max-h-full max-w-full object-contain" />}
    </div>
  )
}
